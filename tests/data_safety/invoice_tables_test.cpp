// The invoices in the export, the import and the restore: an issued invoice
// comes back from its export and its backup as it was; an export made
// before invoices existed leaves them as they are; a document with only some
// of their tables, or with an amount that is no decimal, changes nothing.
#include <gtest/gtest.h>

#include "tests/data_safety/safety_fixtures.hpp"

namespace korvo::testing::safety {
namespace {

const std::vector<std::string> INVOICE_TABLES = {"invoice_series", "invoices", "invoice_lines", "invoice_works",
                                                 "invoice_payments"};

class InvoiceTablesTest : public SafetyTest {
 protected:
  Response import_json(const Json& document) const {
    return service().request("POST", "/api/import", json::dump_compact(document));
  }
  Json exported() const { return service().get("/api/export").json(); }

  // An issued invoice of one new record: its answer.
  Json issue() const {
    Response work = service().post("/api/works", work_request("Rīga, Brīvības iela 1"));
    EXPECT_EQ(work.status, 201) << work.body;
    Response issued =
        service().post("/api/invoices", {{"work_ids", Json::array({work.json()["id"]})}, {"issue_date", "2026-12-15"}});
    EXPECT_EQ(issued.status, 201) << issued.body;
    return issued.json();
  }

  Json invoice(const Json& issued) const {
    return service().get("/api/invoices/" + std::to_string(issued["id"].get<std::int64_t>())).json();
  }
};

TEST_F(InvoiceTablesTest, AnInvoiceComesBackFromItsExportAndAnOlderExportKeepsIt) {
  Json first = issue();
  Response paid = service().post("/api/invoices/" + std::to_string(first["id"].get<std::int64_t>()) + "/payments",
                                 {{"amount", 5}, {"paid_on", "2026-12-16"}});
  ASSERT_EQ(paid.status, 201) << paid.body;
  Json issued = paid.json();
  Json document = exported();
  for (const std::string& table : INVOICE_TABLES) EXPECT_EQ(document["tables"][table].size(), 1u) << table;

  // Gone, then imported back from its export.
  service().sql("DELETE FROM invoice_payments");
  service().sql("DELETE FROM invoice_works");
  service().sql("DELETE FROM invoice_lines");
  service().sql("DELETE FROM invoices");
  Response imported = import_json(document);
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(invoice(issued), issued);

  // An export of an older version has no invoice tables: the invoices stay.
  Json older = document;
  for (const std::string& table : INVOICE_TABLES) older["tables"].erase(table);
  older["tables"]["works"] = Json::array();
  for (const char* table : {"work_workers", "work_items", "work_expenses"}) older["tables"][table] = Json::array();
  imported = import_json(older);
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(invoice(issued), issued);
  EXPECT_EQ(service().get("/api/works").json().size(), 0u) << "the records were replaced";
}

TEST_F(InvoiceTablesTest, PartOfTheInvoiceTablesOrAnAmountThatIsNoDecimalChangeNothing) {
  Json issued = issue();
  Json document = exported();
  Json before = every_row();
  struct Case {
    std::string label;
    std::function<void(Json&)> edit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"the invoices without their lines", [](Json& t) { t.erase("invoice_lines"); },
       "Eksporta failā ir tikai daļa rēķinu tabulu."},
      {"a quantity that is no decimal", [](Json& t) { t["invoice_lines"][0]["quantity"] = "divi"; },
       "Tabulas invoice_lines 1. ieraksta kolonna \"quantity\": jābūt decimālskaitlim tekstā, piemēram, \"12.50\"."},
      {"a category that is none", [](Json& t) { t["invoice_lines"][0]["vat_category"] = "X"; },
       "Tabulas invoice_lines 1. ieraksta kolonna \"vat_category\": jābūt PVN kategorijai S, AE, E, Z vai O."},
      {"a line of no invoice", [](Json& t) { t["invoice_lines"][0]["invoice_id"] = 99; },
       "Tabulas invoice_lines 1. ieraksta kolonna \"invoice_id\": Rēķins nav atrasts."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json changed = document;
    c.edit(changed["tables"]);
    Response answer = import_json(changed);
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(answer.json().value("error", ""), c.message);
    EXPECT_EQ(every_row(), before);
  }
  EXPECT_EQ(invoice(issued), issued);
}

TEST_F(InvoiceTablesTest, ABackupRestoresTheInvoicesAsIssued) {
  Json issued = issue();
  Response made = service().request("POST", "/api/backups");
  ASSERT_EQ(made.status, 201) << made.body;
  service().sql("DELETE FROM invoice_works");
  service().sql("DELETE FROM invoice_lines");
  service().sql("DELETE FROM invoices");
  Response restored =
      service().request("POST", "/api/backups/" + made.json()["backup"]["name"].get<std::string>() + "/restore");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(invoice(issued), issued);
  // The series goes on from where the restored file left it.
  std::string first = issued["number"];
  ASSERT_EQ(first.back(), '1');
  EXPECT_EQ(issue()["number"], first.substr(0, first.size() - 1) + "2");
}

TEST_F(InvoiceTablesTest, ACustomersVatFactsStayWithTheRegister) {
  Response created = service().post("/api/customers", {{"name", "SIA Pasūtītājs"}});
  ASSERT_EQ(created.status, 201) << created.body;
  std::string path = "/api/customers/" + std::to_string(created.json()["id"].get<std::int64_t>()) + "/vat";
  ASSERT_EQ(service().put(path, {{"vat_number", "LV40103654321"}, {"vat_payer", true}}).status, 200);
  Json facts = service().get(path).json();
  Json document = exported();
  EXPECT_EQ(document["tables"]["customer_vat"].size(), 1u);

  // A document without the register keeps it, and its VAT facts with it.
  Json without_register = document;
  without_register["tables"].erase("customers");
  without_register["tables"].erase("customer_vat");
  ASSERT_EQ(import_json(without_register).status, 200);
  EXPECT_EQ(service().get(path).json(), facts);

  // A document with the register but no VAT facts (an older version's)
  // replaces the register: the facts of the customers it replaced go.
  Json older = document;
  older["tables"].erase("customer_vat");
  ASSERT_EQ(import_json(older).status, 200);
  EXPECT_EQ(service().get(path).json()["vat_number"], "");

  Json refused = document;
  refused["tables"]["customer_vat"][0]["vat_number"] = "LV12345";
  Response answer = import_json(refused);
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(
      answer.json()["error"],
      "Tabulas customer_vat 1. ieraksta kolonna \"vat_number\": Latvijas PVN maksātāja numurs ir LV un 11 cipari.");
}

}  // namespace
}  // namespace korvo::testing::safety
