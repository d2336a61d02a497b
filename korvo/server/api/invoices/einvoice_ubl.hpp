// The e-invoice: an invoice or credit note as a UBL 2.1 document of Peppol
// BIS Billing 3.0 (EN 16931), written from an invoice draft and the head of
// the issued document (number, dates, references).
//
// The amounts are the draft's, to the cent, so the printed invoice and the
// e-invoice never differ. The parties carry their electronic addresses and
// identifiers the Latvian way: scheme 9939 for a Latvian VAT number, 0218
// for a unified registration number. A private person has neither, so an
// e-invoice to one meets EN 16931 but has no Peppol address to go to. The seller is paid by SEPA credit
// transfer (payment means 58) to the firm's IBAN; the place of work is the
// delivery address. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "korvo/server/api/invoices/invoice_draft.hpp"

namespace korvo::api {

struct EInvoiceHead {
  bool credit_note = false;
  std::string number;
  std::string issue_date;  // YYYY-MM-DD
  std::string due_date;    // an invoice's, YYYY-MM-DD; "" for none
  int payment_days = 0;    // the terms in days, for the terms' note (0: none)
  std::string buyer_reference;
  std::string order_reference;
  std::string note;
  // A credit note's: the invoice it corrects.
  std::string corrected_number;
  std::string corrected_issue_date;
};

// What the document lacks to be sent, each as a Latvian sentence: the
// number, the buyer, the firm's IBAN, a buyer reference or order number,
// the firm's VAT number where VAT is charged, the buyer's VAT number under
// reverse charge, a credit note's corrected invoice. Empty: nothing lacks.
std::vector<std::string> einvoice_gaps(const InvoiceDraft& draft, const EInvoiceHead& head);

// The UBL document (UTF-8 XML). Throws korvo::Error (invalid input) with
// every gap einvoice_gaps finds, after "E-rēķinu nevar izveidot: ".
std::string einvoice_document(const InvoiceDraft& draft, const EInvoiceHead& head);

// The UN/ECE Recommendation 20 code of a unit as the records write it
// ("m", "m2", "gab.", "h", ...); "C62" (one) for a unit it does not know.
std::string_view unit_code(std::string_view unit);

}  // namespace korvo::api
