/*
 * Writes issued invoices and credit notes to the invoices, invoice_lines and invoice_works tables
 * and reads them back as StoredInvoice values. issue_invoice takes a number, inserts the invoice
 * row, then its lines and billed records under the new row's id; read_invoice goes the other way
 * and has total_draft work out the amounts again from the lines. Credit notes share these tables
 * and point back through corrects_invoice_id and, for a line, credited_position. Payments sit in a
 * table of their own. Nothing here begins a transaction, so the caller has to open the read or
 * write block first.
 */
#include "korvo/server/api/invoices/invoice_store.hpp"

#include <set>

#include "common_core/core/error.hpp"
#include "korvo/server/store/local_time.hpp"

namespace korvo::api {
namespace {

using store::RowView;

// A null column reads as empty text, so callers can't tell the two apart; where null matters they
// test row.type themselves.
std::string text_at(const RowView& row, int column) {
  return row.type(column) == RowView::Type::null ? std::string() : std::string(row.text(column));
}

// Amounts are stored as decimal text and parsed from it, so no binary rounding creeps in. Text
// that doesn't parse, or parses to a value that isn't finite, throws rather than passing as zero.
core::Decimal decimal_at(const RowView& row, int column) {
  std::optional<core::Decimal> value = core::Decimal::parse(text_at(row, column));
  if (!value || !value->is_finite()) throw internal_error("Rēķina summa datubāzē nav skaitlis.");
  return *value;
}

// The party columns of the invoices table, in the order PARTY_FIELDS reads them.
constexpr const char* SELLER_COLUMNS =
    "seller_name, seller_reg_number, seller_vat_number, seller_address, seller_email, seller_iban, seller_bank";
// Five columns against the seller's seven: the buyer has no iban or bank, and read_invoice fills
// those two with empty text.
constexpr const char* BUYER_COLUMNS = "buyer_name, buyer_reg_number, buyer_vat_number, buyer_address, buyer_email";

// The values must stay in the order of SELLER_COLUMNS, because the INSERT matches them by place
// alone; a swap would store, say, an address as an e-mail without any error.
store::Params seller_values(const InvoiceParty& party) {
  return {party.name, party.reg_number, party.vat_number, party.address, party.email, party.iban, party.bank};
}

// Follows BUYER_COLUMNS in the same way.
store::Params buyer_values(const InvoiceParty& party) {
  return {party.name, party.reg_number, party.vat_number, party.address, party.email};
}

}  // namespace

// Needs the caller's write block, since the number taken and the rows that use it have to be
// stored together. The draft is stored as given: its totals must already be worked out.
StoredInvoice issue_invoice(store::ClosingConnection& c, store::InvoiceKind kind, const std::string& series_prefix,
                            const InvoiceDraft& draft, EInvoiceHead head,
                            std::optional<std::int64_t> corrects_invoice_id) {
  store::InvoiceNumber number = store::take_invoice_number(c, kind, series_prefix);
  head.number = number.number;
  std::string stamp = store::now();
  store::Params values{store::invoice_kind_text(kind),
                       number.series_id,
                       number.number,
                       head.issue_date,
                       draft.supply_from,
                       draft.supply_to,
                       head.payment_days,
                       head.due_date,
                       head.buyer_reference,
                       head.order_reference,
                       head.note,
                       draft.customer_id ? json::Json(*draft.customer_id) : json::Json(nullptr)};
  // From here the pushes must follow the column list of the INSERT: 12 values above, 7 for the
  // seller, 5 for the buyer and 5 below make the 29 placeholders.
  for (auto& value : seller_values(draft.seller)) values.push_back(std::move(value));
  for (auto& value : buyer_values(draft.buyer)) values.push_back(std::move(value));
  values.emplace_back(draft.totals.line_total.to_sci_string());
  values.emplace_back(draft.totals.tax_total.to_sci_string());
  values.emplace_back(draft.totals.payable.to_sci_string());
  values.emplace_back(stamp);
  values.push_back(corrects_invoice_id ? json::Json(*corrects_invoice_id) : json::Json(nullptr));
  c.execute(std::string("INSERT INTO invoices(kind, series_id, number, issue_date, supply_from, supply_to, "
                        "payment_days, due_date, buyer_reference, order_reference, notes, customer_id, ") +
                SELLER_COLUMNS + ", " + BUYER_COLUMNS +
                ", line_total, tax_total, total, created_at, corrects_invoice_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            values);
  // Has to be read before the lines go in, as each further insert may change the connection's last
  // row id.
  std::int64_t id = c.last_insert_rowid();
  auto add_line = c.prepare(
      "INSERT INTO invoice_lines(invoice_id, position, work_id, source, name, unit, quantity, unit_price, net_amount, "
      "vat_category, vat_rate, credited_position) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  std::int64_t position = 0;
  for (const DraftLine& line : draft.lines) {
    c.run(add_line, {id, ++position, line.work_id, line_source_text(line.source), line.name, line.unit,
                     line.money.quantity.to_sci_string(), line.money.unit_price.to_sci_string(),
                     line.money.net_amount.to_sci_string(), std::string(core::vat_category_code(line.money.category)),
                     line.money.vat_rate.to_sci_string(),
                     line.credited_position ? json::Json(*line.credited_position) : json::Json(nullptr)});
  }
  // The document ID, date and address are copied, so the invoice keeps showing them as they were
  // when it was issued.
  auto add_work = c.prepare(
      "INSERT INTO invoice_works(invoice_id, work_id, document_id, work_date, address) VALUES(?, ?, ?, ?, ?)");
  for (const BilledWork& work : draft.works)
    c.run(add_work, {id, work.id, work.document_id, work.work_date, work.address});
  StoredInvoice stored{id, kind, draft, head, corrects_invoice_id, stamp};
  // The records' own figures have no columns, so they are reset here; the answer given right after
  // issuing then agrees with what read_invoice gives later.
  stored.draft.records_vat = core::Decimal();
  stored.draft.records_total = core::Decimal();
  return stored;
}

// Reads in up to four queries: the invoice row, its lines, its billed records and, for a credit
// note, the corrected invoice's number and date. The totals are not taken from the row but worked
// out at the end.
std::optional<StoredInvoice> read_invoice(store::ClosingConnection& c, std::int64_t id) {
  std::optional<StoredInvoice> stored;
  c.each_row(std::string("SELECT kind, number, issue_date, supply_from, supply_to, payment_days, due_date, "
                         "buyer_reference, order_reference, notes, customer_id, corrects_invoice_id, created_at, ") +
                 SELLER_COLUMNS + ", " + BUYER_COLUMNS + " FROM invoices WHERE id = ?",
             {id}, [&](const RowView& row) {
               StoredInvoice invoice;
               invoice.id = id;
               // Any text other than "credit_note" reads as an invoice. The head's flag is set
               // from the same value, so the two agree.
               invoice.kind =
                   text_at(row, 0) == "credit_note" ? store::InvoiceKind::credit_note : store::InvoiceKind::invoice;
               invoice.head.credit_note = invoice.kind == store::InvoiceKind::credit_note;
               invoice.head.number = text_at(row, 1);
               invoice.head.issue_date = text_at(row, 2);
               invoice.draft.supply_from = text_at(row, 3);
               invoice.draft.supply_to = text_at(row, 4);
               invoice.head.payment_days = row.type(5) == RowView::Type::integer ? static_cast<int>(row.integer(5)) : 0;
               invoice.head.due_date = text_at(row, 6);
               invoice.head.buyer_reference = text_at(row, 7);
               invoice.head.order_reference = text_at(row, 8);
               invoice.head.note = text_at(row, 9);
               if (row.type(10) == RowView::Type::integer) invoice.draft.customer_id = row.integer(10);
               if (row.type(11) == RowView::Type::integer) invoice.corrects_invoice_id = row.integer(11);
               invoice.created_at = text_at(row, 12);
               InvoiceParty& seller = invoice.draft.seller;
               // Columns 0 to 12 are those named in the SELECT itself; the seller's seven follow
               // at 13 to 19 and the buyer's five at 20 to 24. A column added before them shifts
               // all these indexes.
               seller = InvoiceParty{text_at(row, 13), text_at(row, 14), text_at(row, 15), text_at(row, 16),
                                     text_at(row, 17), text_at(row, 18), text_at(row, 19)};
               invoice.draft.buyer = InvoiceParty{
                   text_at(row, 20), text_at(row, 21), text_at(row, 22), text_at(row, 23), text_at(row, 24), "", ""};
               stored = std::move(invoice);
             });
  if (!stored) return std::nullopt;
  // The order matters beyond display: post_credit_note finds the line at position p as lines[p -
  // 1]. The stored net_amount isn't selected, because total_draft derives it from quantity and
  // price.
  c.each_row(
      "SELECT work_id, source, name, unit, quantity, unit_price, vat_category, vat_rate, credited_position "
      "FROM invoice_lines WHERE invoice_id = ? ORDER BY position",
      {id}, [&](const RowView& row) {
        DraftLine line;
        line.work_id = row.type(0) == RowView::Type::integer ? row.integer(0) : 0;
        // An unknown source falls back to item, and an unknown VAT category below to standard; a
        // bad amount, by contrast, throws through decimal_at.
        line.source = line_source_of(text_at(row, 1)).value_or(LineSource::item);
        line.name = text_at(row, 2);
        line.unit = text_at(row, 3);
        line.money.quantity = decimal_at(row, 4);
        line.money.unit_price = decimal_at(row, 5);
        line.money.category = core::vat_category_of(text_at(row, 6)).value_or(core::VatCategory::standard);
        line.money.vat_rate = decimal_at(row, 7);
        if (row.type(8) == RowView::Type::integer) line.credited_position = row.integer(8);
        stored->draft.lines.push_back(std::move(line));
      });
  c.each_row(
      "SELECT work_id, document_id, work_date, address FROM invoice_works WHERE invoice_id = ? "
      "ORDER BY work_date, work_id",
      {id}, [&](const RowView& row) {
        stored->draft.works.push_back(BilledWork{row.integer(0), text_at(row, 1), text_at(row, 2), text_at(row, 3)});
      });
  // The corrected invoice's number and date are not copied into the credit note's row, so they are
  // looked up through its id.
  if (stored->corrects_invoice_id) {
    c.each_row("SELECT number, issue_date FROM invoices WHERE id = ?", {*stored->corrects_invoice_id},
               [&](const RowView& row) {
                 stored->head.corrected_number = text_at(row, 0);
                 stored->head.corrected_issue_date = text_at(row, 1);
               });
  }
  // The lines are the invoice's: its totals follow from them exactly as at issue.
  total_draft(stored->draft);
  return stored;
}

// Collects the notes first, then asks for each note's credited positions in a query of its own.
std::vector<CreditNoteOf> credit_notes_of(store::ClosingConnection& c, std::int64_t id) {
  std::vector<CreditNoteOf> notes;
  c.each_row("SELECT id, number, total FROM invoices WHERE corrects_invoice_id = ? ORDER BY id", {id},
             [&](const RowView& row) {
               notes.push_back(CreditNoteOf{row.integer(0), text_at(row, 1), decimal_at(row, 2), {}});
             });
  for (CreditNoteOf& note : notes) {
    c.each_row(
        "SELECT credited_position FROM invoice_lines WHERE invoice_id = ? AND credited_position IS NOT NULL "
        "ORDER BY position",
        {note.id}, [&](const RowView& row) { note.positions.push_back(row.integer(0)); });
  }
  return notes;
}

// Results follow the order of work_ids, then invoice id. Credit notes also have rows in
// invoice_works, hence the filter on kind. An invoice that has since been credited still counts as
// an earlier billing.
std::vector<EarlierBilling> earlier_billings(store::ClosingConnection& c, const std::vector<std::int64_t>& work_ids) {
  std::vector<EarlierBilling> found;
  // Keeps a pair of document ID and invoice number from being listed twice when several of the ids
  // lead to the same pair.
  std::set<std::pair<std::string, std::string>> seen;
  for (std::int64_t work_id : work_ids) {
    c.each_row(
        "SELECT w.document_id, i.number FROM invoice_works AS w JOIN invoices AS i ON i.id = w.invoice_id "
        "WHERE w.work_id = ? AND i.kind = 'invoice' ORDER BY i.id",
        {work_id}, [&](const RowView& row) {
          if (seen.emplace(text_at(row, 0), text_at(row, 1)).second) {
            found.push_back(EarlierBilling{text_at(row, 0), text_at(row, 1)});
          }
        });
  }
  return found;
}

std::vector<Payment> payments_of(store::ClosingConnection& c, std::int64_t id) {
  std::vector<Payment> payments;
  c.each_row("SELECT id, paid_on, amount, note FROM invoice_payments WHERE invoice_id = ? ORDER BY paid_on, id", {id},
             [&](const RowView& row) {
               payments.push_back(Payment{row.integer(0), text_at(row, 1), decimal_at(row, 2), text_at(row, 3)});
             });
  return payments;
}

// Checks nothing itself: post_payment sees to it that the amount is positive and within what is
// owed. The payment's id is ignored.
void add_payment(store::ClosingConnection& c, std::int64_t id, const Payment& payment) {
  c.execute("INSERT INTO invoice_payments(invoice_id, paid_on, amount, note, created_at) VALUES(?, ?, ?, ?, ?)",
            {id, payment.paid_on, payment.amount.to_sci_string(), payment.note, store::now()});
}

}  // namespace korvo::api
