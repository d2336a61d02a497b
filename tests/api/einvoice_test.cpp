// The e-invoice against the official checks: every document of the table
// below is written, then checked by the UBL 2.1 schema, the EN 16931 rules
// and (where their folder is here) the Peppol BIS Billing 3.0 rules, with no
// fatal refusal allowed. Beside it: what the document holds, and what it
// refuses to be written without.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common_core/core/error.hpp"
#include "korvo/server/api/invoices/einvoice_ubl.hpp"
#include "korvo/server/api/invoices/invoice_draft.hpp"
#include "korvo/server/store/connection.hpp"
#include "tests/support/einvoice_checks.hpp"
#include "tests/support/needed_programs.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::api {
namespace {

using core::Decimal;
using core::VatCategory;

// Amounts are written as text so that a value such as 0.335 reaches the Decimal digit for digit,
// with no double in between.
Decimal number(const char* text) { return Decimal::parse(text).value(); }

// The members are set by position: name, registration number, VAT number, address, e-mail, IBAN,
// bank. The ampersand in the name is deliberate, as the document has to carry it as &amp; to stay
// well-formed XML.
const InvoiceParty SELLER{"SIA Būvnieks & Dēli", "40003123456",           "LV40003123456", "Rīga, Brīvības iela 1",
                          "birojs@buvnieks.lv",  "LV80BANK0000435195001", "AS Banka"};
// E-mail, IBAN and bank stay empty, so the documents made with this buyer also show that an
// invoice can be written without them.
const InvoiceParty BUYER{"SIA Pasūtītājs", "40103654321", "LV40103654321", "Jelgava, Lielā iela 2", "", "", ""};
// A private person has neither a registration number nor a VAT number, so nothing here can serve
// as a Peppol address.
const InvoiceParty PERSON{"Jānis Bērziņš", "", "", "Ogre, Meža iela 3", "janis@pasts.lv", "", ""};

// One row of a test invoice, kept as plain text so that the cases read like a table; draft_of
// turns quantity, price and rate into Decimals.
struct Line {
  const char* name;
  const char* unit;
  const char* quantity;
  const char* price;
  VatCategory category;
  const char* rate;
};

// Builds a draft in memory, without the database. Each line is booked as an item of work 1, the
// single record pushed below, whose address becomes the delivery address in the document.
InvoiceDraft draft_of(const InvoiceParty& seller, const InvoiceParty& buyer, const std::vector<Line>& lines) {
  InvoiceDraft draft;
  draft.seller = seller;
  draft.buyer = buyer;
  draft.customer_id = 1;
  draft.works.push_back(BilledWork{1, "KV-AB12-2026-00001", "2026-12-14", "Rīga, Skolas iela 5"});
  draft.supply_from = "2026-12-01";
  draft.supply_to = "2026-12-14";
  for (const Line& line : lines) {
    DraftLine drafted{1, LineSource::item, line.name, line.unit, {}, std::nullopt};
    // The last member is left at its default because the table gives no line amounts. An amount
    // such as 48 x 17.35 = 832.80 must therefore come from the code under test.
    drafted.money =
        core::InvoiceLine{number(line.quantity), number(line.price), line.category, number(line.rate), Decimal()};
    draft.lines.push_back(std::move(drafted));
  }
  // Has to follow the loop, since totals can cover no more than the lines already in the draft.
  total_draft(draft);
  return draft;
}

// A head that lacks nothing an ordinary invoice needs. The due date is the issue date plus
// payment_days (15 + 14 = 29 December), so change the three together. The parameter hides the
// function number() inside this body.
EInvoiceHead head_of(const char* number) {
  EInvoiceHead head;
  head.number = number;
  head.issue_date = "2026-12-15";
  head.due_date = "2026-12-29";
  head.payment_days = 14;
  head.buyer_reference = "Līgums 7/2026";
  return head;
}

// Starts from an ordinary head and changes what sets a credit note apart: it has no due date, and
// it names the number and date of the invoice it corrects. Without that number einvoice_gaps
// reports a gap.
EInvoiceHead credit_head(const char* number) {
  EInvoiceHead head = head_of(number);
  head.credit_note = true;
  head.due_date.clear();
  head.corrected_number = "AB12-2026-1";
  head.corrected_issue_date = "2026-12-15";
  return head;
}

// One case of the table. The file name also identifies the case later, because a refusal's text
// starts with it. A row that leaves out the last member is checked against Peppol too.
struct Document {
  std::string file;
  InvoiceDraft draft;
  EInvoiceHead head;
  // Peppol needs the buyer's Peppol address, which a private person lacks:
  // such a document is checked against EN 16931 alone.
  bool for_peppol = true;
};

// The table of cases; the record-made ones come from a real service's records.
std::vector<Document> documents(const store::Database& db, const std::vector<std::int64_t>& records) {
  // With the hours below this puts the VAT exactly on a half cent: 177.50 + 75.00 = 252.50, and 21
  // % of that is 53.025.
  const Line cable{"Kabeļa izbūve", "m", "12.5", "14.20", VatCategory::standard, "21"};
  const Line hours{"Elektriķa darbs", "h", "3", "25", VatCategory::standard, "21"};
  const Line reduced{"Malka", "m3", "2", "40.50", VatCategory::standard, "12"};
  const Line construction{"Jumta seguma ieklāšana", "m2", "48", "17.35", VatCategory::reverse_charge, "0"};
  // In half-cents.xml the lines come to 0.005, 1.005 and 12.50. Added up unrounded they give
  // 13.51, but with each line rounded half up they give 13.52, so the written total has to be the
  // sum of the written line amounts. The outside-vat.xml seller has no VAT number, which is
  // acceptable because its one line carries no VAT.
  std::vector<Document> all = {
      {"standard-21.xml", draft_of(SELLER, BUYER, {cable, hours}), head_of("AB12-2026-1")},
      {"mixed-21-12.xml", draft_of(SELLER, BUYER, {cable, reduced}), head_of("AB12-2026-2")},
      {"reverse-charge.xml", draft_of(SELLER, BUYER, {construction, hours}), head_of("AB12-2026-3")},
      {"private-person.xml", draft_of(SELLER, PERSON, {hours}), head_of("AB12-2026-4"), false},
      {"credit-note.xml", draft_of(SELLER, BUYER, {cable, hours}), credit_head("AB12-K-2026-1")},
      {"partial-credit-note.xml", draft_of(SELLER, BUYER, {hours}), credit_head("AB12-K-2026-2")},
      {"half-cents.xml",
       draft_of(SELLER, BUYER,
                {{"Stiprinājumi", "gab", "0.5", "0.01", VatCategory::standard, "21"},
                 {"Skrūves", "gab", "3", "0.335", VatCategory::standard, "21"},
                 {"Montāža", "h", "1", "12.50", VatCategory::standard, "21"}}),
       head_of("AB12-2026-5")},
      {"outside-vat.xml",
       draft_of(InvoiceParty{"IK Meistars", "40003999999", "", "Cēsis, Rīgas iela 9", "", "LV80BANK0000435195001", ""},
                BUYER, {{"Remonts", "h", "2", "20", VatCategory::outside_scope, "0"}}),
       head_of("AB12-2026-6")},
  };
  // Several records on one invoice, with every surcharge and expense they bill.
  InvoiceDraft made = with_block(db, [&](store::ClosingConnection& c) { return draft_invoice(c, records); });
  // The records were created without a customer, so the draft comes back without a buyer and one
  // has to be put in before the document can be written.
  made.buyer = BUYER;
  EInvoiceHead order = head_of("AB12-2026-7");
  // Leaves the order number as the sole reference, to show that it meets the demand for a buyer's
  // reference or an order number by itself.
  order.buyer_reference.clear();
  order.order_reference = "PAS-2026-118";
  all.push_back({"several-records.xml", made, order});
  return all;
}

class EInvoice : public ::testing::Test {
 protected:
  // Uses EXPECT because gtest's ASSERT macros work only in functions that return void. On a
  // refusal the body is shown before the id is read from it.
  std::int64_t create(const json::Json& record) {
    testing::Response created = service_.post("/api/works", record);
    EXPECT_EQ(created.status, 201) << created.body;
    return created.json()["id"].get<std::int64_t>();
  }

  // Creates two records that differ only in their date. Between them the lines cover items with
  // and without machinery, an expense that falls on a half cent (10.005), a work coefficient and
  // transport.
  std::vector<std::int64_t> records() {
    json::Json full{
        {"address", "Rīga, Skolas iela 5"},
        {"date", "2026-12-01"},
        {"workers", json::Json::array({"Anna"})},
        {"items",
         json::Json::array(
             {json::Json{{"code", "EL.1"},
                         {"name", "Kabelis"},
                         {"unit", "m"},
                         {"quantity", "2.5"},
                         {"unit_price", 12.34},
                         {"mechanism", true}},
              json::Json{
                  {"code", "SA.2"}, {"name", "Santehnika"}, {"unit", "gab"}, {"quantity", 3}, {"unit_price", 7.5}}})},
        {"expenses", json::Json::array({json::Json{{"description", "Materiāli"}, {"amount", 10.005}}})},
        {"work_coefficient", 1.2},
        {"transport_price", 15}};
    std::int64_t first = create(full);
    full["date"] = "2026-12-14";
    std::int64_t second = create(full);
    return {first, second};
  }

  // gtest builds the fixture anew for each test, so each one gets its own service and sees no
  // records from another.
  testing::TestService service_;
};

TEST_F(EInvoice, EveryDocumentOfTheTablePassesTheOfficialChecks) {
  KORVO_NEED_PROGRAMS("xmllint", "java");
  // The several-records draft takes its seller from these stored details rather than from SELLER.
  // They must be in place before documents() runs, or that document would be refused for its
  // missing name and IBAN.
  ASSERT_EQ(service_
                .put("/api/firm", {{"firm_name", SELLER.name},
                                   {"firm_vat_number", SELLER.vat_number},
                                   {"firm_reg_number", SELLER.reg_number},
                                   {"firm_iban", SELLER.iban}})
                .status,
            200);
  testing::TempDir dir;
  // einvoice_refusals judges a whole folder at once, so the choice between Peppol and plain EN
  // 16931 is made by the folder a document is put in.
  std::filesystem::path peppol = dir.path() / "peppol";
  std::filesystem::path en16931 = dir.path() / "en16931";
  std::filesystem::create_directories(peppol);
  std::filesystem::create_directories(en16931);
  // records() goes through the HTTP route and documents() then reads the same service's database
  // directly.
  for (const Document& document : documents(service_.db(), records())) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // checks read it. If the document lacks something, einvoice_document throws and the test fails
    // here.
    std::ofstream((document.for_peppol ? peppol : en16931) / document.file, std::ios::binary)
        << einvoice_document(document.draft, document.head);
  }
  std::vector<std::string> refusals = testing::einvoice_refusals(peppol);
  for (std::string& refusal : testing::einvoice_refusals(en16931, false)) refusals.push_back(std::move(refusal));
  std::string shown;
  for (const std::string& refusal : refusals) shown += refusal + "\n";
  // The refusals are gathered first and shown together, so one run names each document that fails
  // instead of stopping at the first.
  EXPECT_TRUE(refusals.empty()) << shown;

  // The checks themselves refuse what is wrong: a total a cent off, an
  // element out of the schema's order.
  std::filesystem::path broken = dir.path() / "broken";
  std::filesystem::create_directories(broken);
  // A document with a single line of 3 x 25 = 75.00, correct as written; each of the two copies
  // below gets exactly one error.
  std::string good = einvoice_document(
      draft_of(SELLER, BUYER, {{"Darbs", "h", "3", "25", VatCategory::standard, "21"}}), head_of("AB12-2026-9"));
  std::string cent_off = good;
  // The fragment runs on into the next element because the line's own amount is also 75.00.
  // Searching for the amount alone could change the line instead of the document's total.
  std::string total = "<cbc:LineExtensionAmount currencyID=\"EUR\">75.00</cbc:LineExtensionAmount><cbc:TaxExclusive";
  ASSERT_NE(cent_off.find(total), std::string::npos);
  // The total now says 75.01 while the one line still says 75.00, which is the mismatch that rule
  // BR-CO-10 looks for.
  cent_off.replace(cent_off.find(total), total.size(),
                   "<cbc:LineExtensionAmount currencyID=\"EUR\">75.01</cbc:LineExtensionAmount><cbc:TaxExclusive");
  std::ofstream(broken / "cent-off.xml", std::ios::binary) << cent_off;
  std::string reordered = good;
  std::string currency = "<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>";
  reordered.erase(reordered.find(currency), currency.size());
  // Moves the currency ahead of the issue date. The position is searched for after the erase, as
  // the erase shifts the text behind it. Content stays the same, so only the order is wrong.
  reordered.insert(reordered.find("<cbc:IssueDate>"), currency);
  std::ofstream(broken / "reordered.xml", std::ios::binary) << reordered;
  std::string caught;
  for (const std::string& refusal : testing::einvoice_refusals(broken, false)) caught += refusal + "\n";
  // Looks for the rule's own name, so that a refusal for some unrelated reason does not count as
  // caught.
  EXPECT_NE(caught.find("cent-off.xml: EN16931 BR-CO-10"), std::string::npos) << caught;
  EXPECT_NE(caught.find("reordered.xml: schema:"), std::string::npos) << caught;
  // Missing Peppol rules leave a note and not a failure, so a pass on such a machine covers the
  // schema and EN 16931 alone.
  if (!testing::peppol_rules_folder()) std::cout << "[ note ] the Peppol rules are not on this machine\n";
}

TEST_F(EInvoice, HoldsThePrintedAmountsAndTheLatvianIdentifiers) {
  const Line construction{"Jumta seguma ieklāšana", "m2", "48", "17.35", VatCategory::reverse_charge, "0"};
  const Line hours{"Elektriķa darbs", "h", "3", "25", VatCategory::standard, "21"};
  std::string document = einvoice_document(draft_of(SELLER, BUYER, {construction, hours}), head_of("AB12-2026-3"));
  // Fragments are compared as written text, including how amounts are printed. VAT falls on the
  // hours alone: 75.00 x 21 % = 15.75, and 832.80 + 75.00 + 15.75 = 923.55 is payable. The
  // delivery address is that of the billed work, not the buyer's.
  for (const char* expected : {
           "<cbc:EndpointID schemeID=\"9939\">LV40003123456</cbc:EndpointID>",
           "<cbc:CompanyID schemeID=\"0218\">40103654321</cbc:CompanyID>",
           "<cbc:Name>SIA Būvnieks &amp; Dēli</cbc:Name>",
           "<cbc:PaymentMeansCode>58</cbc:PaymentMeansCode>",
           "<cac:PayeeFinancialAccount><cbc:ID>LV80BANK0000435195001</cbc:ID>",
           "<cbc:TaxExemptionReason>Nodokļa apgrieztā maksāšana</cbc:TaxExemptionReason>",
           "<cbc:InvoicedQuantity unitCode=\"MTK\">48</cbc:InvoicedQuantity>",
           "<cbc:LineExtensionAmount currencyID=\"EUR\">832.80</cbc:LineExtensionAmount>",
           "<cbc:TaxAmount currencyID=\"EUR\">15.75</cbc:TaxAmount>",
           "<cbc:PayableAmount currencyID=\"EUR\">923.55</cbc:PayableAmount>",
           "<cac:DeliveryLocation><cac:Address><cbc:StreetName>Rīga, Skolas iela 5</cbc:StreetName>",
       }) {
    EXPECT_NE(document.find(expected), std::string::npos) << expected;
  }
}

TEST_F(EInvoice, NamesEverythingItCannotBeSentWithout) {
  const Line construction{"Jumta seguma ieklāšana", "m2", "48", "17.35", VatCategory::reverse_charge, "0"};
  // The copies keep their registration numbers, so the gaps reported below come from the VAT
  // numbers and the IBAN, not from a party without any identifier.
  InvoiceParty seller = SELLER;
  seller.iban.clear();
  seller.vat_number.clear();
  InvoiceParty buyer = BUYER;
  buyer.vat_number.clear();
  EInvoiceHead head = credit_head("");
  head.buyer_reference.clear();
  head.corrected_number.clear();
  // Six details are blank and six sentences are expected, in this order, since whole vectors are
  // compared. The ordinary line at 21 % is what makes the seller's VAT number necessary, and the
  // reverse-charged line does the same for the buyer's.
  std::vector<std::string> gaps = einvoice_gaps(
      draft_of(seller, buyer, {construction, {"Darbs", "h", "1", "10", VatCategory::standard, "21"}}), head);
  EXPECT_EQ(gaps, (std::vector<std::string>{
                      "Rēķinam vēl nav numura.",
                      "Norādi firmas IBAN firmas rekvizītos.",
                      "Norādi pircēja atsauci vai pasūtījuma numuru.",
                      "Norādi firmas PVN maksātāja numuru: rēķinā ir PVN.",
                      "Apgrieztajai maksāšanai vajag pircēja PVN maksātāja numuru.",
                      "Kredītrēķinam vajag rēķina numuru, ko tas labo.",
                  }));
  // Writing refuses with the same sentences, joined by spaces behind one prefix. The ADD_FAILURE
  // is needed because a call that did not throw would otherwise pass unnoticed.
  try {
    einvoice_document(draft_of(SELLER, BUYER, {construction}), EInvoiceHead{});
    ADD_FAILURE() << "written without a number";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(),
                 "E-rēķinu nevar izveidot: Rēķinam vēl nav numura. Norādi pircēja atsauci vai pasūtījuma numuru.");
  }
}

}  // namespace
}  // namespace korvo::api
