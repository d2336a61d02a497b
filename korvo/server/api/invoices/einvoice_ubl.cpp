/*
 * Turns an invoice draft and its head into UBL XML by appending elements to one string, in
 * document order. einvoice_document first asks einvoice_gaps what is missing and throws if there
 * is anything, so the writers below it run only on a draft that passed. The head chooses between
 * Invoice and CreditNote, which changes the root, the type code and the names of the line
 * elements. UBL schemas fix the order of child elements, so the order of the write calls is part
 * of the format. Amounts come from the draft's totals, which must be computed beforehand; nothing
 * is summed here.
 */
#include "korvo/server/api/invoices/einvoice_ubl.hpp"

#include <algorithm>
#include <utility>

#include "common_core/core/error.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"

namespace korvo::api {
namespace {

constexpr const char* CUSTOMIZATION = "urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0";
constexpr const char* PROFILE = "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0";
constexpr const char* CURRENCY = "EUR";
constexpr const char* COUNTRY = "LV";  // the firm's and its customers' addresses carry no country of their own
constexpr const char* REVERSE_CHARGE_CODE = "VATEX-EU-AE";
constexpr const char* REVERSE_CHARGE_TEXT = "Nodokļa apgrieztā maksāšana";

// The XML namespace of a UBL 2.1 document or component library, as OASIS names it.
std::string ubl_namespace(std::string_view name) {
  // "Invoice" gives a name ending in "xsd:Invoice-2", so the root element's name also selects its
  // namespace.
  return "urn:oasis:names:specification:ubl:schema:xsd:" + std::string(name) + "-2";
}

// The XML text of a value: the five characters XML reserves escaped, and
// the control characters XML 1.0 cannot hold left out.
std::string escaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // The cast matters because char may be signed: bytes of a multi-byte UTF-8 character, such
        // as 0xC4, would then compare as negative and be dropped as control characters. Tab, line
        // feed and carriage return are allowed in XML 1.0 and stay.
        if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') break;
        out += ch;
    }
  }
  return out;
}

// Starts with a space, so the result can follow an element name or another attribute directly.
// Only the value is escaped.
std::string attribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + escaped(value) + "\"";
}

// A currency amount's attribute.
std::string in_currency() { return attribute("currencyID", CURRENCY); }

// An append-only XML writer. It does not track nesting, so callers must close elements in the
// reverse order of opening them. leaf() escapes its value, but names and attribute strings go in
// as given; attributes with outside text should be built with attribute().
class Xml {
 public:
  void open(std::string_view name, std::string_view attributes = "") {
    text_ += "<" + std::string(name) + std::string(attributes) + ">";
  }
  void close(std::string_view name) { text_ += "</" + std::string(name) + ">"; }
  void leaf(std::string_view name, std::string_view value, std::string_view attributes = "") {
    open(name, attributes);
    text_ += escaped(value);
    close(name);
  }
  // Rounds to the cent and adds the currency. Unit prices don't go through here, as they may need
  // more decimals.
  void amount(std::string_view name, const core::Decimal& value) {
    leaf(name, core::money_round(value).to_sci_string(), in_currency());
  }
  // The buffer itself, for the XML declaration, which open() can't write, and for moving the
  // finished text out.
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// A decimal without an exponent ("10", "2.5", "0.125").
std::string plain(const core::Decimal& value) {
  // A positive exponent would print as 1E+1; bringing the exponent to 0 gives "10" without
  // changing the value.
  core::Decimal shown = value.exponent() > 0 ? value.quantize(0, core::Decimal::Rounding::half_up) : value;
  std::string text = shown.to_sci_string();
  if (text.find('E') == std::string::npos) return text;
  text = shown.quantize(-12, core::Decimal::Rounding::half_up).to_sci_string();
  while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
    bool point = text.back() == '.';
    text.pop_back();
    if (point) break;
  }
  return text;
}

// Case-sensitive, so the number has to be in upper case to match.
bool is_latvian_vat_number(std::string_view vat_number) { return vat_number.starts_with("LV"); }

// False for a draft without lines.
bool has_category(const InvoiceDraft& draft, core::VatCategory category) {
  return std::any_of(draft.lines.begin(), draft.lines.end(),
                     [&](const DraftLine& line) { return line.money.category == category; });
}

// Zero-rated lines count too: their rate is 0, but they are still within VAT, so einvoice_gaps
// asks for the seller's number.
bool charges_vat(const InvoiceDraft& draft) {
  return has_category(draft, core::VatCategory::standard) || has_category(draft, core::VatCategory::zero_rated);
}

// A party's VAT number as the document names it: none where the invoice is
// outside VAT (the rules forbid it there).
std::string shown_vat_number(const InvoiceDraft& draft, const InvoiceParty& party) {
  return has_category(draft, core::VatCategory::outside_scope) ? std::string() : party.vat_number;
}

// Where the party receives e-invoices through Peppol: its Latvian VAT
// number or its registration number. A private person has no such address.
bool has_electronic_address(const InvoiceDraft& draft, const InvoiceParty& party) {
  return is_latvian_vat_number(shown_vat_number(draft, party)) || !party.reg_number.empty();
}

// Writes seller and buyer alike. A Latvian VAT number is preferred as the endpoint, with the
// registration number as the fallback; a party with neither gets no EndpointID. The VAT number
// comes from shown_vat_number, so one outside-scope line removes it from the endpoint and from
// PartyTaxScheme, and the registration number takes over.
void write_party(Xml& xml, const InvoiceDraft& draft, const InvoiceParty& party) {
  std::string vat_number = shown_vat_number(draft, party);
  xml.open("cac:Party");
  if (is_latvian_vat_number(vat_number)) {
    xml.leaf("cbc:EndpointID", vat_number, attribute("schemeID", "9939"));
  } else if (!party.reg_number.empty()) {
    xml.leaf("cbc:EndpointID", party.reg_number, attribute("schemeID", "0218"));
  }
  xml.open("cac:PartyName");
  xml.leaf("cbc:Name", party.name);
  xml.close("cac:PartyName");
  xml.open("cac:PostalAddress");
  if (!party.address.empty()) xml.leaf("cbc:StreetName", party.address);
  xml.open("cac:Country");
  xml.leaf("cbc:IdentificationCode", COUNTRY);
  xml.close("cac:Country");
  xml.close("cac:PostalAddress");
  // Also written for a VAT number that is not Latvian, which can't serve as the endpoint above.
  if (!vat_number.empty()) {
    xml.open("cac:PartyTaxScheme");
    xml.leaf("cbc:CompanyID", vat_number);
    xml.open("cac:TaxScheme");
    xml.leaf("cbc:ID", "VAT");
    xml.close("cac:TaxScheme");
    xml.close("cac:PartyTaxScheme");
  }
  xml.open("cac:PartyLegalEntity");
  xml.leaf("cbc:RegistrationName", party.name);
  if (!party.reg_number.empty()) xml.leaf("cbc:CompanyID", party.reg_number, attribute("schemeID", "0218"));
  xml.close("cac:PartyLegalEntity");
  xml.close("cac:Party");
}

// Used for the tax breakdown, which carries exemption reasons, and for lines, which do not. A
// category outside the scope of VAT must have no percentage, so Percent is left out there, while
// reverse charge states 0.
void write_tax_category(Xml& xml, const char* element, core::VatCategory category, const core::Decimal& rate,
                        bool with_reason) {
  xml.open(element);
  xml.leaf("cbc:ID", core::vat_category_code(category));
  if (category != core::VatCategory::outside_scope) xml.leaf("cbc:Percent", plain(rate));
  if (with_reason && category == core::VatCategory::reverse_charge) {
    xml.leaf("cbc:TaxExemptionReasonCode", REVERSE_CHARGE_CODE);
    xml.leaf("cbc:TaxExemptionReason", REVERSE_CHARGE_TEXT);
  }
  if (with_reason && category == core::VatCategory::outside_scope) {
    xml.leaf("cbc:TaxExemptionReasonCode", "VATEX-EU-O");
    xml.leaf("cbc:TaxExemptionReason", "Nav PVN objekts");
  }
  xml.open("cac:TaxScheme");
  xml.leaf("cbc:ID", "VAT");
  xml.close("cac:TaxScheme");
  xml.close(element);
}

// One subtotal per breakdown row, in the order of the draft. A draft with 21 % and 12 % rows gives
// two TaxSubtotal elements under a single TaxAmount.
void write_tax_total(Xml& xml, const InvoiceDraft& draft) {
  xml.open("cac:TaxTotal");
  xml.amount("cbc:TaxAmount", draft.totals.tax_total);
  for (const core::VatSubtotal& row : draft.totals.breakdown) {
    xml.open("cac:TaxSubtotal");
    xml.amount("cbc:TaxableAmount", row.taxable_amount);
    xml.amount("cbc:TaxAmount", row.tax_amount);
    write_tax_category(xml, "cac:TaxCategory", row.category, row.rate, true);
    xml.close("cac:TaxSubtotal");
  }
  xml.close("cac:TaxTotal");
}

// Lines are numbered from 1 in draft order. Invoice and credit note differ only in the names of
// the line and quantity elements; quantities and amounts keep the sign they have in the draft.
void write_lines(Xml& xml, const InvoiceDraft& draft, bool credit_note) {
  const char* line_element = credit_note ? "cac:CreditNoteLine" : "cac:InvoiceLine";
  const char* quantity_element = credit_note ? "cbc:CreditedQuantity" : "cbc:InvoicedQuantity";
  int number = 0;
  for (const DraftLine& line : draft.lines) {
    xml.open(line_element);
    xml.leaf("cbc:ID", std::to_string(++number));
    xml.leaf(quantity_element, plain(line.money.quantity), attribute("unitCode", unit_code(line.unit)));
    xml.amount("cbc:LineExtensionAmount", line.money.net_amount);
    xml.open("cac:Item");
    // An item must have a name in EN 16931, so an unnamed line gets a general word for a service.
    xml.leaf("cbc:Name", line.name.empty() ? std::string("Pakalpojums") : line.name);
    write_tax_category(xml, "cac:ClassifiedTaxCategory", line.money.category, line.money.vat_rate, false);
    xml.close("cac:Item");
    xml.open("cac:Price");
    // Not rounded to the cent: a price of 0.125 stays "0.125", so that quantity times price still
    // explains the line amount.
    xml.leaf("cbc:PriceAmount", plain(line.money.unit_price), in_currency());
    xml.close("cac:Price");
    xml.close(line_element);
  }
}

}  // namespace

std::string_view unit_code(std::string_view unit) {
  static const std::pair<std::string_view, std::string_view> CODES[] = {
      {"m", "MTR"},    {"m2", "MTK"},     {"m²", "MTK"},     {"m3", "MTQ"},  {"m³", "MTQ"},    {"km", "KMT"},
      {"cm", "CMT"},   {"mm", "MMT"},     {"kg", "KGM"},     {"t", "TNE"},   {"l", "LTR"},     {"h", "HUR"},
      {"st", "HUR"},   {"stunda", "HUR"}, {"min", "MIN"},    {"d", "DAY"},   {"diena", "DAY"}, {"gab", "H87"},
      {"gab.", "H87"}, {"kompl", "SET"},  {"kompl.", "SET"}, {"obj", "C62"},
  };
  // Blanks and case are removed before the lookup, so " M2 " finds "m2" and gives MTK. The table's
  // keys must therefore be in lower case.
  std::string key = text::casefold(text::strip(unit));
  for (const auto& [written, code] : CODES) {
    if (key == written) return code;
  }
  return "C62";
}

// Collects every gap instead of stopping at the first, so the user can mend them all at once. Most
// texts are stripped first, so blanks count as missing. The buyer's electronic address is not
// asked for, since a private person has none.
std::vector<std::string> einvoice_gaps(const InvoiceDraft& draft, const EInvoiceHead& head) {
  std::vector<std::string> gaps;
  if (text::strip(head.number).empty()) gaps.emplace_back("Rēķinam vēl nav numura.");
  if (text::strip(draft.buyer.name).empty()) gaps.emplace_back("Rēķinam vajag pircēju.");
  if (text::strip(draft.seller.name).empty()) gaps.emplace_back("Norādi firmas nosaukumu firmas rekvizītos.");
  // Looks at the number as the document would show it: for an invoice outside VAT only the
  // registration number counts.
  if (!has_electronic_address(draft, draft.seller)) {
    gaps.emplace_back("Norādi firmas reģistrācijas numuru vai PVN maksātāja numuru firmas rekvizītos.");
  }
  if (text::strip(draft.seller.iban).empty()) gaps.emplace_back("Norādi firmas IBAN firmas rekvizītos.");
  // Either of the two is enough; only when both are blank is it a gap.
  if (text::strip(head.buyer_reference).empty() && text::strip(head.order_reference).empty()) {
    gaps.emplace_back("Norādi pircēja atsauci vai pasūtījuma numuru.");
  }
  if (charges_vat(draft) && text::strip(draft.seller.vat_number).empty()) {
    gaps.emplace_back("Norādi firmas PVN maksātāja numuru: rēķinā ir PVN.");
  }
  if (has_category(draft, core::VatCategory::reverse_charge) && text::strip(draft.buyer.vat_number).empty()) {
    gaps.emplace_back("Apgrieztajai maksāšanai vajag pircēja PVN maksātāja numuru.");
  }
  if (head.credit_note && text::strip(head.corrected_number).empty()) {
    gaps.emplace_back("Kredītrēķinam vajag rēķina numuru, ko tas labo.");
  }
  if (draft.lines.empty()) gaps.emplace_back("Rēķinā nav nevienas rindas.");
  return gaps;
}

// Checks first and writes afterwards, so no partial document is ever returned. Optional parts are
// skipped as whole blocks, because an empty element is not the same as a missing one.
std::string einvoice_document(const InvoiceDraft& draft, const EInvoiceHead& head) {
  std::vector<std::string> gaps = einvoice_gaps(draft, head);
  if (!gaps.empty()) {
    std::string message = "E-rēķinu nevar izveidot:";
    for (const std::string& gap : gaps) message += " " + gap;
    throw invalid_input(message);
  }
  // Serves as element name and namespace name, and must match the name closed at the end.
  const char* root = head.credit_note ? "CreditNote" : "Invoice";
  Xml xml;
  xml.text() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml.open(root, " xmlns=\"" + ubl_namespace(root) + "\" xmlns:cac=\"" + ubl_namespace("CommonAggregateComponents") +
                     "\" xmlns:cbc=\"" + ubl_namespace("CommonBasicComponents") + "\"");
  xml.leaf("cbc:CustomizationID", CUSTOMIZATION);
  xml.leaf("cbc:ProfileID", PROFILE);
  xml.leaf("cbc:ID", text::strip(head.number));
  xml.leaf("cbc:IssueDate", head.issue_date);
  // A UBL 2.1 CreditNote has no DueDate at this level, so a credit note's due date is left out.
  if (!head.credit_note && !head.due_date.empty()) xml.leaf("cbc:DueDate", head.due_date);
  xml.leaf(head.credit_note ? "cbc:CreditNoteTypeCode" : "cbc:InvoiceTypeCode", head.credit_note ? "381" : "380");
  if (!text::strip(head.note).empty()) xml.leaf("cbc:Note", text::strip(head.note));
  xml.leaf("cbc:DocumentCurrencyCode", CURRENCY);
  if (!text::strip(head.buyer_reference).empty()) xml.leaf("cbc:BuyerReference", text::strip(head.buyer_reference));
  // supply_from decides for both dates; draft_invoice sets the two together.
  if (!draft.supply_from.empty()) {
    xml.open("cac:InvoicePeriod");
    xml.leaf("cbc:StartDate", draft.supply_from);
    xml.leaf("cbc:EndDate", draft.supply_to);
    xml.close("cac:InvoicePeriod");
  }
  if (!text::strip(head.order_reference).empty()) {
    xml.open("cac:OrderReference");
    xml.leaf("cbc:ID", text::strip(head.order_reference));
    xml.close("cac:OrderReference");
  }
  if (head.credit_note) {
    xml.open("cac:BillingReference");
    xml.open("cac:InvoiceDocumentReference");
    xml.leaf("cbc:ID", text::strip(head.corrected_number));
    if (!head.corrected_issue_date.empty()) xml.leaf("cbc:IssueDate", head.corrected_issue_date);
    xml.close("cac:InvoiceDocumentReference");
    xml.close("cac:BillingReference");
  }
  xml.open("cac:AccountingSupplierParty");
  write_party(xml, draft, draft.seller);
  xml.close("cac:AccountingSupplierParty");
  xml.open("cac:AccountingCustomerParty");
  write_party(xml, draft, draft.buyer);
  xml.close("cac:AccountingCustomerParty");
  // Only the first record's address is given, even if the draft bills several places, while the
  // delivery date is the last day of supply.
  if (!draft.works.empty() && !text::strip(draft.works.front().address).empty()) {
    xml.open("cac:Delivery");
    xml.leaf("cbc:ActualDeliveryDate", draft.supply_to);
    xml.open("cac:DeliveryLocation");
    xml.open("cac:Address");
    xml.leaf("cbc:StreetName", text::strip(draft.works.front().address));
    xml.open("cac:Country");
    xml.leaf("cbc:IdentificationCode", COUNTRY);
    xml.close("cac:Country");
    xml.close("cac:Address");
    xml.close("cac:DeliveryLocation");
    xml.close("cac:Delivery");
  }
  xml.open("cac:PaymentMeans");
  xml.leaf("cbc:PaymentMeansCode", "58");
  // The payer quotes the document's own number, which ties the transfer to it.
  xml.leaf("cbc:PaymentID", text::strip(head.number));
  xml.open("cac:PayeeFinancialAccount");
  xml.leaf("cbc:ID", draft.seller.iban);
  xml.close("cac:PayeeFinancialAccount");
  xml.close("cac:PaymentMeans");
  if (head.payment_days > 0) {
    xml.open("cac:PaymentTerms");
    xml.leaf("cbc:Note", "Apmaksas termiņš: " + std::to_string(head.payment_days) + " dienas");
    xml.close("cac:PaymentTerms");
  }
  write_tax_total(xml, draft);
  xml.open("cac:LegalMonetaryTotal");
  // All four sums were worked out together by total_draft; recomputing one here could put it out
  // of step with the lines.
  xml.amount("cbc:LineExtensionAmount", draft.totals.line_total);
  xml.amount("cbc:TaxExclusiveAmount", draft.totals.tax_exclusive);
  xml.amount("cbc:TaxInclusiveAmount", draft.totals.tax_inclusive);
  xml.amount("cbc:PayableAmount", draft.totals.payable);
  xml.close("cac:LegalMonetaryTotal");
  write_lines(xml, draft, head.credit_note);
  xml.close(root);
  xml.text() += "\n";
  // text() returns a reference to a member, so without the move the whole document would be
  // copied.
  return std::move(xml.text());
}

}  // namespace korvo::api
