// Issued invoices as their rows hold them: issuing writes the invoice's own
// copy of its draft (parties, lines, amounts as exact decimal texts, the
// records it bills) under a number of its series, in the caller's write
// block; reading gives the same draft and head back, whatever has changed
// in the records, the catalog or the register since.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvo/server/api/invoices/einvoice_ubl.hpp"
#include "korvo/server/api/invoices/invoice_draft.hpp"
#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/invoice_numbers.hpp"

namespace korvo::api {

struct StoredInvoice {
  std::int64_t id = 0;
  store::InvoiceKind kind = store::InvoiceKind::invoice;
  InvoiceDraft draft;  // without the records' own figures
  EInvoiceHead head;   // with its number
  std::optional<std::int64_t> corrects_invoice_id;
  std::string created_at;
};

// Stores `draft` as an issued document of `kind` with `head` (its number
// is taken here, from the series `series_prefix`), a credit note with the
// invoice it corrects; gives the stored invoice. Throws store::SqliteError.
StoredInvoice issue_invoice(store::ClosingConnection& c, store::InvoiceKind kind, const std::string& series_prefix,
                            const InvoiceDraft& draft, EInvoiceHead head,
                            std::optional<std::int64_t> corrects_invoice_id = std::nullopt);

// The credit notes of invoice `id`, by id: each with the positions of the
// invoice's lines it credits.
struct CreditNoteOf {
  std::int64_t id = 0;
  std::string number;
  core::Decimal total;
  std::vector<std::int64_t> positions;
};
std::vector<CreditNoteOf> credit_notes_of(store::ClosingConnection& c, std::int64_t id);

// The stored invoice `id`, or nullopt. Throws store::SqliteError, and
// korvo::Error for a stored amount that is no decimal.
std::optional<StoredInvoice> read_invoice(store::ClosingConnection& c, std::int64_t id);

// The numbers of the invoices (not credit notes) that already bill one of
// `work_ids`, each with the record's document ID, by number.
struct EarlierBilling {
  std::string document_id;
  std::string number;
};
std::vector<EarlierBilling> earlier_billings(store::ClosingConnection& c, const std::vector<std::int64_t>& work_ids);

// A payment of an invoice, as recorded.
struct Payment {
  std::int64_t id = 0;
  std::string paid_on;  // YYYY-MM-DD
  core::Decimal amount;
  std::string note;
};

// The payments of invoice `id`, by date, then as recorded. Throws
// store::SqliteError, korvo::Error for a stored amount that is no decimal.
std::vector<Payment> payments_of(store::ClosingConnection& c, std::int64_t id);

// Records a payment of invoice `id` in the caller's write block.
void add_payment(store::ClosingConnection& c, std::int64_t id, const Payment& payment);

}  // namespace korvo::api
