// The invoice that work records make, over a real server: every item,
// surcharge and expense of each record as a line, the lines adding up to
// the records' own sums, the VAT rounded once, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_service.hpp"

namespace korvo {
namespace {

using json::Json;
using testing::Response;
using testing::TestService;

class InvoicesApi : public ::testing::Test {
 protected:
  // A record of the works tests: two items (one with machinery), an
  // expense, a work coefficient and transport: every line a record can bill.
  static Json full_record(const std::string& date) {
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

  std::int64_t customer(const std::string& name) {
    Response created = service_.post("/api/customers", {{"name", name}, {"reg_number", "40003000000"}});
    EXPECT_EQ(created.status, 201) << created.body;
    return created.json()["id"].get<std::int64_t>();
  }

  void bill_to(std::int64_t work_id, std::int64_t customer_id) {
    Response named =
        service_.put("/api/works/" + std::to_string(work_id) + "/customer", {{"customer_id", customer_id}});
    ASSERT_EQ(named.status, 200) << named.body;
  }

  Response preview(const Json& body) { return service_.post("/api/invoices/preview", body); }

  TestService service_;
};

TEST_F(InvoicesApi, PreviewBillsEveryLineOfTheRecordsAndAddsUpToTheirSums) {
  ASSERT_EQ(service_
                .put("/api/firm", {{"firm_name", "SIA Būvnieks"},
                                   {"firm_vat_number", "LV40003123456"},
                                   {"firm_iban", "LV80BANK0000435195001"}})
                .status,
            200);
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
  for (const Json& line : invoice["lines"]) {
    if (line["work_id"] == earlier) sources.push_back(line["source"].get<std::string>());
  }
  EXPECT_EQ(sources,
            (std::vector<std::string>{"item", "item", "machinery", "work_coefficient", "transport", "expense"}));
  EXPECT_EQ(invoice["lines"][0]["work_id"], earlier);
  EXPECT_EQ(invoice["lines"][0]["name"], "Kabelis");
  EXPECT_EQ(invoice["lines"][0]["net_amount"], 30.85);
  EXPECT_EQ(invoice["lines"][5]["net_amount"], 10.01);

  // The records' own sums: 91.27 without VAT each, 19.17 VAT each.
  EXPECT_EQ(invoice["line_total"], 182.54);
  ASSERT_EQ(invoice["vat_breakdown"].size(), 1u);
  EXPECT_EQ(invoice["vat_breakdown"][0],
            (Json{{"vat_category", "S"}, {"vat_rate", 21.0}, {"taxable_amount", 182.54}, {"tax_amount", 38.33}}));
  EXPECT_EQ(invoice["tax_total"], 38.33);  // 182.54 x 21 % = 38.3334
  EXPECT_EQ(invoice["total"], 220.87);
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
  EXPECT_EQ(invoice["buyer"], nullptr);
  EXPECT_EQ(invoice["tax_total"], 4.2);
  EXPECT_EQ(invoice["records_vat"], 4.22);
  EXPECT_EQ(invoice["vat_difference"], -0.02);
}

TEST_F(InvoicesApi, RefusesWhatCannotBeOneInvoice) {
  std::int64_t first = create(one_line_record(5));
  std::int64_t second = create(one_line_record(6));
  std::int64_t third = create(one_line_record(7));
  bill_to(first, customer("SIA Viens"));
  bill_to(second, customer("SIA Divi"));
  const std::string ids_refusal = "Norādi rēķina darbus: no 1 līdz 500 dažādiem darbu numuriem.";
  struct Refused {
    Json body;
    int status;
    std::string error;
  };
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

}  // namespace
}  // namespace korvo
