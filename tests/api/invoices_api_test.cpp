// The invoice that work records make, over a real server: every item,
// surcharge and expense of each record as a line, the lines adding up to
// the records' own sums, the VAT rounded once, and the refusals; issuing
// under gap-free numbers, the invoice's own copy, and its e-invoice.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/settings.hpp"
#include "tests/support/test_service.hpp"

namespace korvo {
namespace {

using json::Json;
using testing::Response;
using testing::TestService;

// Each test gets a fresh service, so ids and invoice numbers start anew and a test may count on
// them.
class InvoicesApi : public ::testing::Test {
 protected:
  // A record of the works tests: two items (one with machinery), an
  // expense, a work coefficient and transport: every line a record can bill.
  static Json full_record(const std::string& date) {
    // Comes to 91.27 without VAT: items 2.5 x 12.34 = 30.85 and 3 x 7.50 = 22.50, transport 15.00,
    // expense 10.01, and 12.91 for machinery and coefficient together. That fits surcharges
    // rounded up to the cent: 6 % of 30.85 = 1.851 gives 1.86, and 0.2 x 55.21 = 11.042 gives
    // 11.05. Changing a value here changes the sums several tests expect.
    return Json{
        {"address", "Rīga, Brīvības iela 1"},
        {"date", date},
        {"workers", Json::array({"Anna"})},
        {"items",
         Json::array(
             {Json{{"code", "EL.1"},
                   {"name", "Kabelis"},
                   {"unit", "m"},
                   {"quantity", "2.5"},
                   {"unit_price", 12.34},
                   {"mechanism", true}},
              Json{{"code", "SA.2"}, {"name", "Santehnika"}, {"unit", "gab"}, {"quantity", 3}, {"unit_price", 7.5}}})},
        {"expenses", Json::array({Json{{"description", "Materiāli"}, {"amount", 10.005}}})},
        {"work_coefficient", 1.2},
        {"transport_price", 15}};
  }

  // One item, quantity 1, with no machinery, coefficient, transport or expense, so the record's
  // sum without VAT is simply the price.
  static Json one_line_record(double price) {
    return Json{
        {"address", "Jelgava, Lielā iela 2"},
        {"date", "2025-04-01"},
        {"workers", Json::array({"Anna"})},
        {"items", Json::array({Json{
                      {"code", "EL.2"}, {"name", "Darbs"}, {"unit", "h"}, {"quantity", 1}, {"unit_price", price}}})}};
  }

  std::int64_t create(const Json& record) {
    Response created = service_.post("/api/works", record);
    EXPECT_EQ(created.status, 201) << created.body;
    return created.json()["id"].get<std::int64_t>();
  }

  // Customers here share one registration number, so tests have to tell them apart by name or id.
  std::int64_t customer(const std::string& name) {
    Response created = service_.post("/api/customers", {{"name", name}, {"reg_number", "40003000000"}});
    EXPECT_EQ(created.status, 201) << created.body;
    return created.json()["id"].get<std::int64_t>();
  }

  // An ASSERT that fails in this helper leaves the helper only; the calling test goes on with the
  // record still unassigned.
  void bill_to(std::int64_t work_id, std::int64_t customer_id) {
    Response named =
        service_.put("/api/works/" + std::to_string(work_id) + "/customer", {{"customer_id", customer_id}});
    ASSERT_EQ(named.status, 200) << named.body;
  }

  // Hands back the raw response, because some tests read the invoice from it and others the
  // refusal.
  Response preview(const Json& body) { return service_.post("/api/invoices/preview", body); }

  // The firm's details an invoice with VAT needs (and the registration
  // number where `registration` is given).
  void firm_details(const char* registration = nullptr) {
    Json firm{
        {"firm_name", "SIA Būvnieks"}, {"firm_vat_number", "LV40003123456"}, {"firm_iban", "LV80BANK0000435195001"}};
    // Without the registration number the firm is still identified by its VAT number, which is
    // enough for the e-invoice of the credit note test.
    if (registration) firm["firm_reg_number"] = registration;
    ASSERT_EQ(service_.put("/api/firm", firm).status, 200);
  }

  TestService service_;
};

TEST_F(InvoicesApi, PreviewBillsEveryLineOfTheRecordsAndAddsUpToTheirSums) {
  firm_details();
  // The later record is created first and also listed first in the request, so neither ids nor
  // request order can produce the expected order by accident: it has to come from the dates.
  std::int64_t later = create(full_record("2025-03-07"));
  std::int64_t earlier = create(full_record("2025-03-05"));
  std::int64_t buyer = customer("SIA Pasūtītājs");
  bill_to(later, buyer);
  bill_to(earlier, buyer);

  Response answer = preview({{"work_ids", Json::array({later, earlier})}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  Json invoice = answer.json();
  EXPECT_EQ(invoice["seller"]["name"], "SIA Būvnieks");
  EXPECT_EQ(invoice["seller"]["iban"], "LV80BANK0000435195001");
  EXPECT_EQ(invoice["customer_id"], buyer);
  EXPECT_EQ(invoice["buyer"]["name"], "SIA Pasūtītājs");
  EXPECT_EQ(invoice["supply_from"], "2025-03-05");
  EXPECT_EQ(invoice["supply_to"], "2025-03-07");
  ASSERT_EQ(invoice["works"].size(), 2u);
  EXPECT_EQ(invoice["works"][0]["id"], earlier);

  // Per record: two items, three surcharges, one expense; the earlier record first.
  std::vector<std::string> sources;
  // Collects the kinds of line for one record in the order of the invoice, to pin the sequence of
  // items, surcharges and expenses.
  for (const Json& line : invoice["lines"]) {
    if (line["work_id"] == earlier) sources.push_back(line["source"].get<std::string>());
  }
  EXPECT_EQ(sources,
            (std::vector<std::string>{"item", "item", "machinery", "work_coefficient", "transport", "expense"}));
  EXPECT_EQ(invoice["lines"][0]["work_id"], earlier);
  EXPECT_EQ(invoice["lines"][0]["name"], "Kabelis");
  // 2.5 x 12.34 = 30.85 exactly, while the expense of 10.005 in the sixth line falls on a half
  // cent and goes up to 10.01.
  EXPECT_EQ(invoice["lines"][0]["net_amount"], 30.85);
  EXPECT_EQ(invoice["lines"][5]["net_amount"], 10.01);

  // The records' own sums: 91.27 without VAT each, 19.17 VAT each.
  EXPECT_EQ(invoice["line_total"], 182.54);
  ASSERT_EQ(invoice["vat_breakdown"].size(), 1u);
  EXPECT_EQ(invoice["vat_breakdown"][0],
            (Json{{"vat_category", "S"}, {"vat_rate", 21.0}, {"taxable_amount", 182.54}, {"tax_amount", 38.33}}));
  EXPECT_EQ(invoice["tax_total"], 38.33);  // 182.54 x 21 % = 38.3334
  EXPECT_EQ(invoice["total"], 220.87);
  // The records' side rounds per record: 2 x 19.17 = 38.34. The difference is the invoice's VAT
  // minus the records', here 38.33 - 38.34, so a negative value means the invoice asks for less.
  EXPECT_EQ(invoice["records_vat"], 38.34);
  EXPECT_EQ(invoice["records_total"], 220.88);
  EXPECT_EQ(invoice["vat_difference"], -0.01);
}

TEST_F(InvoicesApi, VatIsRoundedOnceForTheWholeBaseNotPerRecord) {
  // Each record rounds 10.01 x 21 % = 2.1021 up to 2.11; the invoice rounds
  // 20.02 x 21 % = 4.2042 once, to 4.20. No firm VAT number: still VAT.
  std::int64_t first = create(one_line_record(10.01));
  std::int64_t second = create(one_line_record(10.01));
  Json invoice = preview({{"work_ids", Json::array({first, second})}}).json();
  // A record without a customer can still be previewed; the buyer is then null and not an empty
  // object.
  EXPECT_EQ(invoice["buyer"], nullptr);
  EXPECT_EQ(invoice["tax_total"], 4.2);
  EXPECT_EQ(invoice["records_vat"], 4.22);
  EXPECT_EQ(invoice["vat_difference"], -0.02);
}

TEST_F(InvoicesApi, RefusesWhatCannotBeOneInvoice) {
  std::int64_t first = create(one_line_record(5));
  std::int64_t second = create(one_line_record(6));
  // This record gets no customer. Together with one that has a customer it is refused just like
  // two different customers.
  std::int64_t third = create(one_line_record(7));
  bill_to(first, customer("SIA Viens"));
  bill_to(second, customer("SIA Divi"));
  // One sentence covers each way the list of ids can be wrong: missing, empty, repeated, not
  // positive, or holding a text in place of a number.
  const std::string ids_refusal = "Norādi rēķina darbus: no 1 līdz 500 dažādiem darbu numuriem.";
  struct Refused {
    Json body;
    int status;
    std::string error;
  };
  // The row with 999 has a well-formed list, so it gets past the check of the ids and fails on
  // looking the record up. The last two rows need bill_to to have run for the first two records.
  const Refused rows[] = {
      {Json::object(), 400, ids_refusal},
      {{{"work_ids", Json::array()}}, 400, ids_refusal},
      {{{"work_ids", Json::array({first, first})}}, 400, ids_refusal},
      {{{"work_ids", Json::array({0})}}, 400, ids_refusal},
      {{{"work_ids", Json::array({"1"})}}, 400, ids_refusal},
      {{{"work_ids", Json::array({first, 999})}}, 400, "Darbs nav atrasts."},  // a POST: 400
      {{{"work_ids", Json::array({first, second})}}, 400, "Rēķinā var būt tikai viena klienta darbi."},
      {{{"work_ids", Json::array({first, third})}}, 400, "Rēķinā var būt tikai viena klienta darbi."},
  };
  for (const Refused& row : rows) {
    SCOPED_TRACE(row.body.dump());
    Response answer = preview(row.body);
    EXPECT_EQ(answer.status, row.status) << answer.body;
    EXPECT_EQ(answer.json()["error"], row.error);
  }
}

TEST_F(InvoicesApi, NumbersHaveNoGapAndNoTwinUnderParallelIssues) {
  // Eight clients with five issues each make 40 invoices, so the numbers must be exactly 1 to 40.
  constexpr int CLIENTS = 8;
  constexpr int EACH = 5;
  std::vector<std::int64_t> records;
  // The records are created one after another beforehand, so that issuing is the only thing that
  // runs in parallel. Each issue gets a record of its own, as billing one twice would be refused
  // with 409.
  for (int i = 0; i < CLIENTS * EACH; ++i) records.push_back(create(one_line_record(10 + i)));
  // The outer vector has its full size before a thread starts and each thread appends to its own
  // inner vector, so no lock is needed.
  std::vector<std::vector<std::string>> numbers(CLIENTS);
  std::vector<std::thread> clients;
  for (int client = 0; client < CLIENTS; ++client) {
    // The client number is captured by value because the loop goes on changing it while the
    // threads run; the rest is shared by reference and outlives them thanks to the join below.
    clients.emplace_back([&, client] {
      for (int n = 0; n < EACH; ++n) {
        Response issued = service_.post(
            "/api/invoices",
            {{"work_ids",
              Json::array({records.at(static_cast<std::size_t>(client) * EACH + static_cast<std::size_t>(n))})},
             {"issue_date", "2026-12-15"},
             {"buyer_reference", "Līgums"}});
        // A refused issue is just left out here, and the count at the end of the test brings it to
        // light.
        if (issued.status == 201) numbers[static_cast<std::size_t>(client)].push_back(issued.json()["number"]);
      }
    });
  }
  // The joins must come before the numbers are read, as until then the threads may still be
  // writing them.
  for (std::thread& client : clients) client.join();
  std::set<std::string> all;
  for (const auto& taken : numbers) all.insert(taken.begin(), taken.end());
  // The installation's code is part of each number and is read from the settings, not written into
  // the test. The year in the prefix is that of the issue date sent above.
  std::string code = store::with_block(
      service_.db(), [](store::ClosingConnection& c) { return store::setting(c, "installation_code"); });
  std::string prefix = code + "-2026-";
  std::set<std::string> expected;
  for (int n = 1; n <= CLIENTS * EACH; ++n) expected.insert(prefix + std::to_string(n));
  // A set drops repeats, so this comparison finds gaps and foreign numbers but not twins.
  EXPECT_EQ(all, expected);
  // Counts the answers before repeats are dropped: a number given twice leaves the set short of
  // this count, and a refused issue leaves the count short of 40.
  std::size_t answered = 0;
  for (const auto& taken : numbers) answered += taken.size();
  EXPECT_EQ(answered, expected.size()) << "a number twice, or an issue refused";
}

TEST_F(InvoicesApi, AnIssuedInvoiceKeepsItsOwnCopyOfWhatItBilled) {
  firm_details("40003123456");
  std::int64_t work = create(full_record("2026-12-01"));
  bill_to(work, customer("SIA Pasūtītājs"));
  // Gives an order number and no buyer's reference; one of the two is enough for the e-invoice
  // asked for further down.
  Response issued = service_.post("/api/invoices", {{"work_ids", Json::array({work})},
                                                    {"issue_date", "2026-12-20"},
                                                    {"payment_days", 30},
                                                    {"order_reference", "PAS-118"}});
  ASSERT_EQ(issued.status, 201) << issued.body;
  Json invoice = issued.json();
  // 30 days from 20 December: 11 to the end of the year and 19 more in January.
  EXPECT_EQ(invoice["due_date"], "2027-01-19");
  // 91.27 for the full record plus 21 % of it, 19.1667 rounded to 19.17.
  EXPECT_EQ(invoice["total"], 110.44);
  std::string path = "/api/invoices/" + std::to_string(invoice["id"].get<std::int64_t>());
  // Reading the invoice back must give the very answer that issuing gave, which makes that answer
  // usable as the reference below.
  EXPECT_EQ(service_.get(path).json(), invoice);

  // The record, the firm and the customer change; the invoice does not.
  Json changed = full_record("2026-12-02");
  // Price, date and the firm's name all change at their source. An invoice that looked any of them
  // up again would differ in the comparison that follows.
  changed["items"][0]["unit_price"] = 99;
  ASSERT_EQ(service_.put("/api/works/" + std::to_string(work), changed).status, 200);
  ASSERT_EQ(service_.put("/api/firm", {{"firm_name", "SIA Cits"}}).status, 200);
  EXPECT_EQ(service_.get(path).json(), invoice);

  // The e-invoice is asked for after the changes, so it must name the old firm and the old total:
  // it is written from the invoice's copy too.
  Response document = service_.get(path + "/einvoice");
  ASSERT_EQ(document.status, 200) << document.body;
  EXPECT_NE(document.body.find("<cbc:ID>" + invoice["number"].get<std::string>() + "</cbc:ID>"), std::string::npos);
  EXPECT_NE(document.body.find("<cbc:Name>SIA Būvnieks</cbc:Name>"), std::string::npos);
  EXPECT_NE(document.body.find("<cbc:PayableAmount currencyID=\"EUR\">110.44</cbc:PayableAmount>"), std::string::npos);

  Json listed = service_.get("/api/invoices").json()["invoices"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["number"], invoice["number"]);
  EXPECT_EQ(service_.get("/api/invoices/999").status, 404);
}

TEST_F(InvoicesApi, BillingARecordAgainAsksFirstAndAnEInvoiceNamesWhatItLacks) {
  std::int64_t work = create(one_line_record(20));
  Json body{{"work_ids", Json::array({work})}};
  Response first = service_.post("/api/invoices", body);
  ASSERT_EQ(first.status, 201) << first.body;
  std::string number = first.json()["number"];
  // The same body a second time gets 409, not 400: nothing in it is wrong, but the user has to
  // confirm. The message names the record and the invoice that already bills it.
  Response again = service_.post("/api/invoices", body);
  EXPECT_EQ(again.status, 409);
  std::string document_id = service_.get("/api/works/" + std::to_string(work)).json()["document_id"];
  EXPECT_EQ(again.json()["error"], "Darbs " + document_id + " jau ir rēķinā " + number + ". Izrakstīt vēlreiz?");
  // The confirmation stays in the body for the refusals at the end of this test, so there the
  // record being billed already cannot be what is refused.
  body["rebill"] = true;
  Response rebilled = service_.post("/api/invoices", body);
  EXPECT_EQ(rebilled.status, 201);
  // The older invoice comes first, and billing again leaves it in place.
  Json billed = service_.get("/api/works/" + std::to_string(work) + "/invoices").json()["invoices"];
  ASSERT_EQ(billed.size(), 2u) << "a record shows every invoice that bills it";
  EXPECT_EQ(billed[0]["number"], number);
  EXPECT_EQ(billed[1]["number"], rebilled.json()["number"]);
  EXPECT_EQ(service_.get("/api/works/999/invoices").status, 404);

  // No firm details, no buyer, no reference: the e-invoice says so.
  Response lacking =
      service_.get("/api/invoices/" + std::to_string(first.json()["id"].get<std::int64_t>()) + "/einvoice");
  EXPECT_EQ(lacking.status, 400);
  EXPECT_EQ(lacking.json()["error"],
            "E-rēķinu nevar izveidot: Rēķinam vajag pircēju. Norādi firmas nosaukumu firmas rekvizītos. Norādi firmas "
            "reģistrācijas numuru vai PVN maksātāja numuru firmas rekvizītos. Norādi firmas IBAN firmas rekvizītos. "
            "Norādi pircēja atsauci vai pasūtījuma numuru. Norādi firmas PVN maksātāja numuru: rēķinā ir PVN.");

  // Each row spoils one field of a body that is otherwise accepted, so the field named in the
  // answer can only be that one. The date 2026-02-30 has the right form but is no day of the
  // calendar.
  for (const auto& [field, value] : std::vector<std::pair<std::string, Json>>{
           {"issue_date", "15.12.2026"}, {"issue_date", "2026-02-30"}, {"payment_days", 400}, {"rebill", "jā"}}) {
    Json refused = body;
    refused[field] = value;
    Response answer = service_.post("/api/invoices", refused);
    EXPECT_EQ(answer.status, 400) << field;
    EXPECT_EQ(answer.json()["field"], field);
  }
}

TEST_F(InvoicesApi, CreditNotesCreditChosenLinesOnceAndNameTheirInvoice) {
  firm_details();
  std::int64_t work = create(full_record("2026-12-01"));
  bill_to(work, customer("SIA Pasūtītājs"));
  Json invoice =
      service_.post("/api/invoices", {{"work_ids", Json::array({work})}, {"buyer_reference", "Līgums 7"}}).json();
  std::string path = "/api/invoices/" + std::to_string(invoice["id"].get<std::int64_t>());

  // The positions count from 1 and are sent out of order on purpose: the note has to follow the
  // order of the invoice.
  Response credited = service_.post(path + "/credit-notes", {{"positions", Json::array({2, 1})}});
  ASSERT_EQ(credited.status, 201) << credited.body;
  Json note = credited.json();
  EXPECT_EQ(note["kind"], "credit_note");
  EXPECT_EQ(note["corrects_number"], invoice["number"]);
  ASSERT_EQ(note["lines"].size(), 2u);
  EXPECT_EQ(note["lines"][0]["credited_position"], 1);
  // A credited line carries the same positive amount as on the invoice; the kind of the document
  // says that it is given back.
  EXPECT_EQ(note["lines"][0]["net_amount"], invoice["lines"][0]["net_amount"]);
  EXPECT_EQ(note["line_total"], 53.35);  // the two items: 30.85 + 22.50
  // Credit notes are marked within their number, which keeps them apart from the invoices'
  // numbers.
  EXPECT_NE(note["number"].get<std::string>().find("-K-"), std::string::npos);

  Json shown = service_.get(path).json();
  // The invoice itself lists what was credited from it, with the positions sorted.
  ASSERT_EQ(shown["credit_notes"].size(), 1u);
  EXPECT_EQ(shown["credit_notes"][0]["positions"], Json::array({1, 2}));

  // An empty body means the whole invoice. It is refused as a whole because two of its lines are
  // taken, rather than crediting the four that are left, and the message names the first line in
  // the way.
  Response again = service_.post(path + "/credit-notes", Json::object());  // every line, two already credited
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json()["error"], "Rēķina 1. rinda jau ir kredītrēķinā " + note["number"].get<std::string>() + ".");
  // The record makes six lines, so position 9 does not exist. This is answered as an unknown line
  // and not as one credited already.
  EXPECT_EQ(service_.post(path + "/credit-notes", {{"positions", Json::array({9})}}).json()["error"],
            "Rēķinā nav 9. rindas.");
  std::string note_path = "/api/invoices/" + std::to_string(note["id"].get<std::int64_t>());
  // A credit note cannot be credited in its turn.
  EXPECT_EQ(service_.post(note_path + "/credit-notes", Json::object()).status, 400);

  // The document has a different root element from an invoice and must refer to the number of the
  // invoice it corrects.
  Response document = service_.get(note_path + "/einvoice");
  ASSERT_EQ(document.status, 200) << document.body;
  EXPECT_NE(document.body.find("<CreditNote "), std::string::npos);
  EXPECT_NE(document.body.find("<cac:InvoiceDocumentReference><cbc:ID>" + invoice["number"].get<std::string>()),
            std::string::npos);
}

TEST_F(InvoicesApi, ACustomersVatNumberIsKeptBesideTheRegisterAndNamedOnTheInvoice) {
  std::int64_t buyer = customer("SIA Pasūtītājs");
  std::string path = "/api/customers/" + std::to_string(buyer) + "/vat";
  // The customer's entry as it is before any VAT detail is stored, kept for comparison after the
  // changes.
  Json register_entry = service_.get("/api/customers/" + std::to_string(buyer)).json();
  // A customer without stored details gets an answer with empty values and not a 404.
  EXPECT_EQ(service_.get(path).json(), (Json{{"customer_id", buyer}, {"vat_number", ""}, {"vat_payer", false}}));

  struct Refused {
    Json body;
    std::string field;
    std::string error;
  };
  // The country prefix decides the rule: with LV in front, eleven digits must follow, while "X"
  // fails as a VAT number of any country. LV4010365432X has the right length but a letter in the
  // last place. A VAT payer without a number is refused on the number, the field the user has to
  // fill in.
  const Refused rows[] = {
      {{{"vat_number", "LV123"}}, "vat_number", "Latvijas PVN maksātāja numurs ir LV un 11 cipari."},
      {{{"vat_number", "LV4010365432X"}}, "vat_number", "Latvijas PVN maksātāja numurs ir LV un 11 cipari."},
      {{{"vat_number", "X"}}, "vat_number", "PVN maksātāja numurs nav pareizs."},
      {{{"vat_payer", true}}, "vat_number", "PVN maksātājam norādi PVN maksātāja numuru."},
      {{{"vat_payer", "jā"}}, "vat_payer", "Laukā \"vat_payer\" jābūt true vai false."},
  };
  for (const Refused& row : rows) {
    SCOPED_TRACE(row.body.dump());
    Response answer = service_.put(path, row.body);
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(answer.json()["field"], row.field);
    EXPECT_EQ(answer.json()["error"], row.error);
  }
  Response stored = service_.put(path, {{"vat_number", "lv 40103654321"}, {"vat_payer", true}});
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(stored.json(), (Json{{"customer_id", buyer}, {"vat_number", "LV40103654321"}, {"vat_payer", true}}));
  // A number from another country is not held to the Latvian form, and vat_payer may be left out
  // of the body.
  EXPECT_EQ(service_.put(path, {{"vat_number", "DE123456789"}}).json()["vat_number"], "DE123456789");
  // The VAT details have a route of their own and must not leak into the register's answer.
  EXPECT_EQ(service_.get("/api/customers/" + std::to_string(buyer)).json(), register_entry) << "the register's answer";
  EXPECT_EQ(service_.put("/api/customers/999/vat", {{"vat_payer", false}}).status, 404);

  std::int64_t work = create(one_line_record(10));
  bill_to(work, buyer);
  Json invoice = preview({{"work_ids", Json::array({work})}}).json();
  // The preview shows the number stored last, in the normalised form.
  EXPECT_EQ(invoice["buyer"]["vat_number"], "DE123456789");
}

TEST_F(InvoicesApi, ConstructionWorkIsReverseChargedForAVatPayerWithItsSurchargesSplit) {
  // The order of these two calls matters: the ids 1 and 2 used below are the order of creation in
  // a fresh service.
  ASSERT_EQ(service_.post("/api/catalog_groups", {{"name", "Būvdarbi"}, {"prefix", "BUV"}}).status, 201);
  ASSERT_EQ(service_.post("/api/catalog_groups", {{"name", "Preces"}, {"prefix", "PR"}}).status, 201);
  // Construction is marked on the group, and the roof entry takes it from there without a setting
  // of its own.
  ASSERT_EQ(service_.put("/api/catalog_groups/1/vat", {{"construction", true}}).status, 200);
  Json roof =
      service_.post("/api/catalog", {{"group_id", 1}, {"name", "Jumta segums"}, {"unit", "m2"}, {"price", 20}}).json();
  Json paint = service_.post("/api/catalog", {{"group_id", 2}, {"name", "Krāsa"}, {"unit", "l"}, {"price", 10}}).json();
  std::string paint_vat = "/api/catalog/" + std::to_string(paint["id"].get<std::int64_t>()) + "/vat";
  // The rate must be one that the service accepts: 7 is refused, while 12 is stored for this one
  // entry and answered as text.
  EXPECT_EQ(service_.put(paint_vat, {{"vat_rate", 7}}).status, 400);
  ASSERT_EQ(service_.put(paint_vat, {{"vat_rate", "12"}}).json(),
            (Json{{"catalog_id", paint["id"]}, {"construction", false}, {"vat_rate", "12"}}));

  // Copies a catalogue entry into a record's item. The catalog_id is what ties the line to the VAT
  // settings of its entry and group.
  auto item = [](const Json& entry, int quantity, bool machinery) {
    return Json{{"catalog_id", entry["id"]}, {"code", entry["code"]}, {"name", entry["name"]},
                {"unit", entry["unit"]},     {"quantity", quantity},  {"unit_price", entry["price"]},
                {"mechanism", machinery}};
  };
  // The consultation has no catalog_id, so nothing in the catalogue applies to it and it gets the
  // standard rate.
  Json record{
      {"address", "Rīga, Skolas iela 5"},
      {"date", "2026-12-01"},
      {"workers", Json::array({"Anna"})},
      {"items",
       Json::array(
           {item(roof, 10, true), item(paint, 2, false),
            Json{{"code", "X.1"}, {"name", "Konsultācija"}, {"unit", "h"}, {"quantity", 1}, {"unit_price", 30}}})},
      {"expenses", Json::array({Json{{"description", "Materiāli"}, {"amount", 5}}})},
      {"work_coefficient", 1.2},
      {"transport_price", 15}};
  std::int64_t work = create(record);
  std::int64_t buyer = customer("SIA Pasūtītājs");
  bill_to(work, buyer);
  // Reverse charge depends on the buyer as well as on the work, so the customer has to be a VAT
  // payer before the preview is asked for.
  ASSERT_EQ(service_
                .put("/api/customers/" + std::to_string(buyer) + "/vat",
                     {{"vat_number", "LV40103654321"}, {"vat_payer", true}})
                .status,
            200);

  // Items 200 (roof, AE), 20 (paint, 12 %), 30 (21 %); machinery 12.00 on the
  // roof alone; the coefficient's 52.40 split 200 : 20 : 30.
  Json invoice = preview({{"work_ids", Json::array({work})}}).json();
  // Writes each line as "source category amount", so that a failure shows the whole invoice at
  // once.
  std::vector<std::string> lines;
  for (const Json& line : invoice["lines"]) {
    lines.push_back(line["source"].get<std::string>() + " " + line["vat_category"].get<std::string>() + " " +
                    json::dump_compact(line["net_amount"]));
  }
  // The split gives 52.40 x 200/250 = 41.92, x 20/250 = 4.192 and x 30/250 = 6.288. Rounded, these
  // still add up to 52.40. Machinery follows the roof's category, whereas transport and the
  // expense stay at the standard rate.
  EXPECT_EQ(lines, (std::vector<std::string>{"item AE 200.0", "item S 20.0", "item S 30.0", "machinery AE 12.0",
                                             "work_coefficient AE 41.92", "work_coefficient S 4.19",
                                             "work_coefficient S 6.29", "transport S 15.0", "expense S 5.0"}));
  EXPECT_EQ(invoice["line_total"], 334.4);
  // One entry per category and rate. The base at 21 % is 30 + 6.29 + 15 + 5 = 56.29, at 12 % it is
  // 20 + 4.19 = 24.19, and for AE it is 200 + 12 + 41.92 = 253.92. VAT is worked out on each base,
  // not line by line.
  EXPECT_EQ(invoice["vat_breakdown"],
            (Json::array(
                {Json{{"vat_category", "S"}, {"vat_rate", 21.0}, {"taxable_amount", 56.29}, {"tax_amount", 11.82}},
                 Json{{"vat_category", "S"}, {"vat_rate", 12.0}, {"taxable_amount", 24.19}, {"tax_amount", 2.9}},
                 Json{{"vat_category", "AE"}, {"vat_rate", 0.0}, {"taxable_amount", 253.92}, {"tax_amount", 0.0}}})));

  // Not a VAT payer: the same construction work carries VAT.
  ASSERT_EQ(service_.put("/api/customers/" + std::to_string(buyer) + "/vat", {{"vat_payer", false}}).status, 200);
  // The record was not touched in between: a preview works out the categories anew from what the
  // customer is now.
  invoice = preview({{"work_ids", Json::array({work})}}).json();
  for (const Json& line : invoice["lines"]) EXPECT_EQ(line["vat_category"], "S");
}

TEST_F(InvoicesApi, PaymentsAndCreditNotesSayWhatIsStillDue) {
  std::int64_t work = create(one_line_record(100));  // 100.00 + 21.00 VAT
  Json invoice = service_
                     .post("/api/invoices",
                           {{"work_ids", Json::array({work})}, {"issue_date", "2026-12-01"}, {"payment_days", 14}})
                     .json();
  std::string path = "/api/invoices/" + std::to_string(invoice["id"].get<std::int64_t>());
  EXPECT_EQ(invoice["due"], 121.0);
  EXPECT_EQ(invoice["status"], "overdue") << "due on 2026-12-15, today is later";

  // The payment's answer already holds the new state of the invoice: 121.00 - 20.50 = 100.50 due.
  Response paid =
      service_.post(path + "/payments", {{"amount", "20.5"}, {"paid_on", "2026-12-10"}, {"note", "Avanss"}});
  ASSERT_EQ(paid.status, 201) << paid.body;
  EXPECT_EQ(paid.json()["paid"], 20.5);
  EXPECT_EQ(paid.json()["due"], 100.5);
  ASSERT_EQ(paid.json()["payments"].size(), 1u);
  EXPECT_EQ(paid.json()["payments"][0]["note"], "Avanss");

  // Refused are zero, a fraction of a cent, a text that is no number, and more than is due. None
  // of them may be booked, or the 100.50 in the message below would be different.
  for (const auto& [amount, field] : std::vector<std::pair<Json, std::string>>{
           {0, "amount"}, {"1.005", "amount"}, {"abc", "amount"}, {200, "amount"}}) {
    Response refused = service_.post(path + "/payments", {{"amount", amount}});
    EXPECT_EQ(refused.status, 400) << amount.dump();
    EXPECT_EQ(refused.json()["field"], field);
  }
  EXPECT_EQ(service_.post(path + "/payments", {{"amount", 200}}).json()["error"],
            "Maksājums pārsniedz neapmaksāto summu 100.50 EUR.");

  // A credit note of the whole invoice leaves 121.00 - 20.50 - 121.00 due: nothing more.
  ASSERT_EQ(service_.post(path + "/credit-notes", Json::object()).status, 201);
  Json shown = service_.get(path).json();
  EXPECT_EQ(shown["credited"], 121.0);
  EXPECT_EQ(shown["status"], "paid");
  Json listed = service_.get("/api/invoices").json()["invoices"];
  ASSERT_EQ(listed.size(), 2u);
  // The list puts the newest first, so the credit note is at 0 and the invoice at 1. The size
  // check before it is an ASSERT because both are read by index.
  EXPECT_EQ(listed[1]["status"], "paid");
  EXPECT_FALSE(listed[0].contains("status")) << "a credit note owes nothing";
}

TEST_F(InvoicesApi, TheListGivesACustomersOpenInvoicesAndTheSumsDue) {
  std::int64_t first = customer("SIA Viens");
  std::int64_t second = customer("SIA Divi");
  // Creates the record, assigns its customer and then issues, in that order, because an invoice
  // keeps the buyer it had when it was issued.
  auto issue = [&](std::int64_t buyer, double price, const char* date) {
    std::int64_t work = create(one_line_record(price));
    bill_to(work, buyer);
    return service_.post("/api/invoices", {{"work_ids", Json::array({work})}, {"issue_date", date}}).json();
  };
  Json old = issue(first, 100, "2026-11-01");     // 121.00, overdue
  Json paid = issue(first, 10, "2026-12-30");     // 12.10, paid below
  Json recent = issue(second, 50, "2099-12-01");  // 60.50, open: due long after any run
  // Pays 10.00 plus 2.10 VAT in full, so this invoice stays in the list but drops out of the sums
  // due.
  ASSERT_EQ(
      service_.post("/api/invoices/" + std::to_string(paid["id"].get<std::int64_t>()) + "/payments", {{"amount", 12.1}})
          .status,
      201);

  Json all = service_.get("/api/invoices").json();
  EXPECT_EQ(all["invoices"].size(), 3u);
  // Unpaid takes in the overdue ones: 121.00 + 60.50 = 181.50, of which 121.00 is counted under
  // overdue as well.
  EXPECT_EQ(all["unpaid"], (Json{{"count", 2}, {"due", 181.5}}));
  EXPECT_EQ(all["overdue"], (Json{{"count", 1}, {"due", 121.0}}));

  // The two filters work together, and the sums follow the customer too: the other customer's
  // 60.50 is gone from unpaid.
  Json mine = service_.get("/api/invoices?customer_id=" + std::to_string(first) + "&status=unpaid").json();
  ASSERT_EQ(mine["invoices"].size(), 1u);
  EXPECT_EQ(mine["invoices"][0]["number"], old["number"]);
  EXPECT_EQ(mine["unpaid"], (Json{{"count", 1}, {"due", 121.0}}));
  EXPECT_EQ(service_.get("/api/invoices?status=open").json()["invoices"][0]["number"], recent["number"]);
  // An unknown status or an impossible customer id is refused, since an empty list would look like
  // a customer who owes nothing.
  EXPECT_EQ(service_.get("/api/invoices?status=x").status, 400);
  EXPECT_EQ(service_.get("/api/invoices?customer_id=-1").status, 400);
}

}  // namespace
}  // namespace korvo
