// The numbers of invoices and credit notes: one series per prefix (by
// default the installation's code and the year), each number one above the
// last, taken in the write block that stores the document, so that a series
// has no gaps and no number twice however many documents are issued at once.
#pragma once

#include <cstdint>
#include <string>

namespace korvo::store {

class ClosingConnection;

// What an invoice is: an invoice or a credit note (stored as the kind's text).
enum class InvoiceKind { invoice, credit_note };
const char* invoice_kind_text(InvoiceKind kind);

// The default series of `kind` for an installation and year:
// "<code>-<year>-" for invoices, "<code>-K-<year>-" for credit notes.
std::string default_series_prefix(InvoiceKind kind, const std::string& installation_code, const std::string& year);

struct InvoiceNumber {
  std::int64_t series_id = 0;
  std::string number;  // the prefix and the number in the series: "AB12CD-2027-1"
};

// Takes the next number of the series `prefix` (made at its first use) in
// the caller's write block. Throws SqliteError.
InvoiceNumber take_invoice_number(ClosingConnection& c, InvoiceKind kind, const std::string& prefix);

}  // namespace korvo::store
