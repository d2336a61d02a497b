/*
 * Draws document numbers from counter rows in invoice_series, so a number taken in a transaction
 * that rolls back is free again.
 */
#include "korvo/server/store/invoice_numbers.hpp"

#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/local_time.hpp"

namespace korvo::store {

const char* invoice_kind_text(InvoiceKind kind) { return kind == InvoiceKind::credit_note ? "credit_note" : "invoice"; }

std::string default_series_prefix(InvoiceKind kind, const std::string& installation_code, const std::string& year) {
  return installation_code + (kind == InvoiceKind::credit_note ? "-K-" : "-") + year + "-";
}

InvoiceNumber take_invoice_number(ClosingConnection& c, InvoiceKind kind, const std::string& prefix) {
  // An existing prefix keeps its row and counter; a new one starts at 0, so its first number is 1.
  c.execute("INSERT OR IGNORE INTO invoice_series(prefix, kind, last_number, created_at) VALUES(?, ?, 0, ?)",
            {prefix, invoice_kind_text(kind), now()});
  // Raised before it is read: a stored 41 becomes 42, and "AB12CD-2027-" gives "AB12CD-2027-42".
  c.execute("UPDATE invoice_series SET last_number = last_number + 1 WHERE prefix = ?", {prefix});
  InvoiceNumber taken;
  c.each_row("SELECT id, last_number FROM invoice_series WHERE prefix = ?", {prefix}, [&](const RowView& row) {
    taken.series_id = row.integer(0);
    taken.number = prefix + std::to_string(row.integer(1));
  });
  return taken;
}

}  // namespace korvo::store
