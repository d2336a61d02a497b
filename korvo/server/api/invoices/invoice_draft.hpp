// The invoice that stored work records make: the seller from the firm's
// details, the buyer from the customer the records name, one line for each
// item, surcharge and expense of each record, and the totals and VAT
// breakdown of core/invoice_totals. A draft is read from the records as they
// stand; nothing is stored.
//
// VAT: an item of a catalog entry marked as construction work (or of a
// group so marked) is reverse charged when the buyer is a registered VAT
// payer; an entry may carry a reduced rate; every other item is taxed at its
// record's rate. The machinery and coefficient surcharges follow the items
// they are worked out from, split in proportion to those items' amounts
// when these differ; transport and expenses carry no mark, so the record's
// rate applies to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common_core/core/invoice_totals.hpp"
#include "common_core/core/json.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

struct InvoiceParty {
  std::string name;
  std::string reg_number;
  std::string vat_number;
  std::string address;
  std::string email;
  std::string iban;  // the seller's only
  std::string bank;  // the seller's only
};

// What a line bills: an item of the record, one of its surcharges, or an expense.
enum class LineSource { item, machinery, work_coefficient, transport, expense };
// "item", "machinery", "work_coefficient", "transport", "expense"; and back
// (nullopt for any other text).
const char* line_source_text(LineSource source);
std::optional<LineSource> line_source_of(std::string_view text);

struct DraftLine {
  std::int64_t work_id = 0;
  LineSource source = LineSource::item;
  std::string name;
  std::string unit;
  core::InvoiceLine money;
  std::optional<std::int64_t> credited_position;  // a credit note's: the corrected invoice's line
};

struct BilledWork {
  std::int64_t id = 0;
  std::string document_id;
  std::string work_date;
  std::string address;
};

struct InvoiceDraft {
  InvoiceParty seller;
  std::optional<std::int64_t> customer_id;  // none: the records name no customer
  InvoiceParty buyer;
  bool buyer_vat_payer = false;   // a registered VAT payer: construction work is reverse charged
  std::vector<BilledWork> works;  // by work date, then id
  std::string supply_from;        // the earliest and latest work dates
  std::string supply_to;
  std::vector<DraftLine> lines;
  core::InvoiceTotals totals;
  // The records' own figures: their VAT rounds up per record, the invoice's
  // once per category, so the two may differ by cents.
  core::Decimal records_vat;
  core::Decimal records_total;
};

// The draft of the records `work_ids` (1 to 500 distinct ids), in the
// caller's read block. Throws korvo::Error: not found "Darbs nav atrasts."
// for an id that names no record; invalid input "Rēķinā var būt tikai viena
// klienta darbi." when the records name different customers (or some name
// one and some none); the calculation's refusals for a record whose stored
// values do not price. Throws store::SqliteError.
InvoiceDraft draft_invoice(store::ClosingConnection& c, const std::vector<std::int64_t>& work_ids);

// Works out the draft's line net amounts and totals from its lines' money.
// Throws as core::total_invoice.
void total_draft(InvoiceDraft& draft);

// The work ids of a request body {"work_ids": [...]}. Throws korvo::Error
// (invalid input, field "work_ids") for anything but 1 to 500 distinct
// positive whole numbers.
std::vector<std::int64_t> billed_work_ids(const json::Json& body);

// The draft as the API shows it: the parties, the billed records, the
// lines, the VAT breakdown and the totals, money as numbers with two
// decimals.
json::Json draft_json(const InvoiceDraft& draft);

// draft_json with the records' own VAT and total beside the invoice's
// ("records_vat", "records_total", "vat_difference"), for the invoice
// screen before issuing.
json::Json preview_json(const InvoiceDraft& draft);

}  // namespace korvo::api
