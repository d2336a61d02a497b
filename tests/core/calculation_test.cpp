// The document calculation: the worked examples, the empty-value and
// rounding rules, the normalised records and every failure message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common_core/core/calculation_json.hpp"
#include "common_core/core/decimal.hpp"
#include "common_core/core/error.hpp"

namespace korvo::core {
namespace {

using json::Json;

// Parsing from text keeps the form of a number, so 12 and 2.0 stay an integer and a fraction; the
// tests of codes and descriptions taken as text depend on that.
Json j(const char* text) { return json::parse(text); }

// The eight amounts in their order, as compact JSON.
std::string summary_text(const Json& summary) { return json::dump_compact(summary); }

// Builds the expected summary in the same key order as the calculation. The comparison is between
// texts, so a reordered key or a 0 printed in place of 0.0 fails even when the amounts agree. The
// double parameters make whole arguments such as 0 print as fractions.
std::string summary_of(double base, double expenses, double mechanism, double coefficient, double transport,
                       double subtotal, double vat, double total) {
  Json summary = Json::object();
  summary["service_base"] = base;
  summary["expense_total"] = expenses;
  summary["mechanism_amount"] = mechanism;
  summary["work_coefficient_amount"] = coefficient;
  summary["transport_amount"] = transport;
  summary["subtotal"] = subtotal;
  summary["vat_amount"] = vat;
  summary["total"] = total;
  return summary_text(summary);
}

// Returns the summary alone, for tests that need no normalised records. The two rates are
// percentages and come last, so a test can leave them at 6 and 21 or replace just one with an
// unreadable text to show whether it gets parsed.
Json work(const Json& items, const Json& expenses, const Json& coefficient, const Json& transport_coefficient,
          const Json& transport_price, const Json& mechanism_rate = 6, const Json& vat_rate = 21) {
  return calculate_work(items, expenses, coefficient, transport_coefficient, transport_price, mechanism_rate, vat_rate);
}

// Items may be objects or four-element arrays in the same list, and numbers may be texts with a
// decimal comma.
TEST(CalculationExamples, MixedFormsWithCoefficient) {
  DocumentCalculation result =
      calculate_document(j(R"([{"code": "EL.1", "quantity": "2,5", "unit_price": 12.34, "mechanism": true,
             "catalog_id": 7, "name": "Kabelis", "unit": "m"},
            ["SA.2", 3, 7.5, 0]])"),
                         j(R"([{"description": "  Materiāli  ", "amount": "10,005"}])"), 1.2, 1, 15, 6, 21);
  // Line totals 30.85 and 22.50 give 53.35. Machinery is 6 % of the flagged line alone, 1.851,
  // rounded up to 1.86. The coefficient adds 0.2 of base plus machinery, 55.21 * 0.2 = 11.042,
  // again rounded up to 11.05. With expenses 10.01 and transport 15.00 the subtotal is 91.27, and
  // 21 % of it is 19.1667, so 19.17.
  EXPECT_EQ(summary_text(result.summary), summary_of(53.35, 10.01, 1.86, 11.05, 15.0, 91.27, 19.17, 110.44));
  // Normalised items carry six fields: the catalogue id, name and unit of the input are dropped,
  // positions count from 1, and a flag given as 0 comes out as false.
  EXPECT_EQ(json::dump_compact(result.items),
            R"([{"position":1,"code":"EL.1","quantity":2.5,"unit_price":12.34,"mechanism":true,"line_total":30.85},)"
            R"({"position":2,"code":"SA.2","quantity":3.0,"unit_price":7.5,"mechanism":false,"line_total":22.5}])");
  // The description loses its outer spaces, and 10,005 becomes 10.01 here as well as in the
  // expense total.
  EXPECT_EQ(json::dump_compact(result.expenses), R"([{"position":1,"description":"Materiāli","amount":10.01}])");
}

TEST(CalculationExamples, TransportCoefficientRoundsUp) {
  Json summary =
      work(j(R"([{"code": "X", "quantity": 1, "unit_price": 100, "mechanism": true}])"), Json(), 0, 0.5, 15.01);
  // 15.01 * 0.5 = 7.505 gives 7.51. The coefficient 0 adds nothing, so the subtotal is 100 + 6 +
  // 7.51 = 113.51, with VAT of 23.8371 as 23.84.
  EXPECT_EQ(summary_text(summary), summary_of(100.0, 0.0, 6.0, 0.0, 7.51, 113.51, 23.84, 137.35));
}

TEST(CalculationExamples, NegativeAmountsAndTextZeroTransport) {
  DocumentCalculation result =
      calculate_document(j(R"([{"code": "A.1", "quantity": 2, "unit_price": "-5,0025", "mechanism": 1},
            {"code": "  B.7  ", "quantity": "1", "unit_price": "40"}])"),
                         j(R"([{"description": "Atlaide", "amount": -3}, {}])"), "1,5", "0", 15, 6, 21);
  // The first line is 2 * -5.0025 = -10.005, rounded away from zero to -10.01, so the base is
  // 29.99. Machinery is -0.6006, which becomes -0.60, and the coefficient adds (29.99 - 0.60) *
  // 0.5 = 14.695 as 14.70. The text "0" is a real transport coefficient and removes the 15,
  // leaving a subtotal of 41.09.
  EXPECT_EQ(summary_text(result.summary), summary_of(29.99, -3.0, -0.6, 14.7, 0.0, 41.09, 8.63, 49.72));
  EXPECT_EQ(json::dump_compact(result.items),
            R"([{"position":1,"code":"A.1","quantity":2.0,"unit_price":-5.0025,"mechanism":true,"line_total":-10.01},)"
            R"({"position":2,"code":"B.7","quantity":1.0,"unit_price":40.0,"mechanism":false,"line_total":40.0}])");
  // An empty object among the expenses is kept as a record with an empty description and amount
  // 0.0, and it takes its own position.
  EXPECT_EQ(json::dump_compact(result.expenses),
            R"([{"position":1,"description":"Atlaide","amount":-3.0},{"position":2,"description":"","amount":0.0}])");
}

TEST(Calculation, NoItemsStillCarriesTransportAndVat) {
  // A null transport coefficient counts as 1, so the price of 15 passes through whole and is
  // taxed: 15 * 0.21 = 3.15.
  EXPECT_EQ(summary_text(work(Json(), Json(), Json(), Json(), 15)),
            summary_of(0.0, 0.0, 0.0, 0.0, 15.0, 15.0, 3.15, 18.15));
  // Every empty value means no entries.
  for (const Json& empty : {Json(), Json::array(), Json(false), Json(0), Json(""), Json::object()}) {
    SCOPED_TRACE(empty.dump());
    DocumentCalculation result = calculate_document(empty, empty, Json(), Json(), 15, 6, 21);
    EXPECT_TRUE(result.items.empty() && result.expenses.empty());
  }
}

TEST(Calculation, RatesAreReadOnlyWhenNeeded) {
  // Zero subtotal: VAT 0.00 and the VAT rate is never parsed.
  EXPECT_EQ(summary_text(work(Json(), Json(), Json(), Json(), 0, 6, "x")), summary_of(0, 0, 0, 0, 0, 0, 0, 0));
  // Machinery only on zero line totals: no machinery amount, rate never parsed.
  Json items = j(R"([["A", 0, 10, true], ["B", 1, 10, false]])");
  // The flagged line is 0 * 10 = 0 and the line worth 10 has no flag, so no machinery sum needs
  // the rate. With a non-zero flagged line the same "x" is a failure, as the table in
  // FailuresInOrder shows.
  EXPECT_EQ(work(items, Json(), Json(), Json(), 0, "x")["mechanism_amount"], 0.0);
}

TEST(Calculation, WorkCoefficientOnlyAddsAboveOne) {
  Json items = j(R"([["A", 1, 100, false]])");
  // A coefficient below 1 is no discount: 0.5 gives 0.00 on a base of 100, not -50. The empty text
  // and false are treated as no coefficient instead of failing as numbers.
  for (const Json& coefficient : {Json(0.5), Json(1), Json("1,0"), Json(-2), Json(""), Json(false)}) {
    SCOPED_TRACE(coefficient.dump());
    EXPECT_EQ(work(items, Json(), coefficient, Json(), 0)["work_coefficient_amount"], 0.0);
  }
  EXPECT_EQ(work(items, Json(), "1,5", Json(), 0)["work_coefficient_amount"], 50.0);
  // Expenses and transport stay outside the coefficient's base.
  EXPECT_EQ(work(items, j(R"([["x", 40]])"), 2, Json(), 30)["work_coefficient_amount"], 100.0);
}

TEST(Calculation, TransportCoefficient) {
  struct Row {
    Json coefficient;
    double transport;
  };
  // The number 0 is an empty value and falls back to 1, while the text "0" is not empty and makes
  // transport 0.00. Negative coefficients are applied as given.
  const std::vector<Row> rows = {
      {Json(), 15.01}, {nullptr, 15.01}, {false, 15.01}, {0, 15.01}, {"", 15.01},
      {"1.00", 15.01}, {"0", 0.0},       {-1, -15.01},   {2, 30.02},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.coefficient.dump());
    // The price is rounded half away from zero before the coefficient applies.
    EXPECT_EQ(work(Json(), Json(), Json(), row.coefficient, "15,005")["transport_amount"], row.transport);
  }
}

TEST(Calculation, MachineryFlagTruthiness) {
  struct Row {
    Json flag;
    bool set;
  };
  // Emptiness decides, not meaning: the texts "0" and "false" set the flag because they are not
  // empty, and so does an array holding a single 0.
  const std::vector<Row> rows = {
      {true, true},
      {1, true},
      {-0.5, true},
      {"0", true},
      {"false", true},
      {j("[0]"), true},
      {j(R"({"a":0})"), true},
      {false, false},
      {0, false},
      {0.0, false},
      {"", false},
      {nullptr, false},
      {Json::array(), false},
      {Json::object(), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.flag.dump());
    Json item = Json::array({"A", 1, 10, row.flag});
    DocumentCalculation result = calculate_document(Json::array({item}), Json(), Json(), Json(), 0, 6, 21);
    EXPECT_EQ(result.items[0]["mechanism"], row.set);
    // The item's line total is 1 * 10, so a set flag yields 6 % of 10 = 0.6. This ties the
    // normalised flag to the amount calculated from it.
    EXPECT_EQ(result.summary["mechanism_amount"], row.set ? 0.6 : 0.0);
  }
  // An object without the key has no machinery.
  EXPECT_EQ(calculate_document(j(R"([{"code":"A","quantity":1,"unit_price":10}])"), Json(), Json(), Json(), 0, 6, 21)
                .items[0]["mechanism"],
            false);
}

TEST(Calculation, LineTotalsAreRoundedBeforeSumming) {
  Json summary = work(j(R"([["A", 1, 0.005, 0], ["B", 1, 0.005, 0]])"), Json(), Json(), Json(), 0);
  // Each 0.005 becomes 0.01 before it is added, giving 0.02; rounding the sum of 0.01 afterwards
  // would lose a cent.
  EXPECT_EQ(summary["service_base"], 0.02);
}

TEST(Calculation, MinusZeroReachesTheOutput) {
  // Machinery on a -0.01 line: -0.0006 rounds toward +infinity to -0.00.
  DocumentCalculation result =
      calculate_document(j(R"([["A", 1, "-0,004", 1], ["B", 1, "-0,01", 1]])"), Json(), Json(), Json(), 0, 6, 21);
  // -0.004 rounds to a zero that keeps its minus sign. Equality treats -0.0 and 0.0 as the same,
  // so the sign needs a check of its own here and for the machinery amount below.
  EXPECT_TRUE(std::signbit(result.items[0]["line_total"].get<double>()));
  double mechanism = result.summary["mechanism_amount"].get<double>();
  EXPECT_EQ(mechanism, 0.0);
  EXPECT_TRUE(std::signbit(mechanism));
}

// A null given in an array becomes the text "None" and passes as a code, unlike an absent key in
// an object, which fails as a missing code. Nested values become compact JSON.
TEST(Calculation, CodesAndDescriptionsTakenAsText) {
  DocumentCalculation result =
      calculate_document(j(R"([[12, 1, 1, 0], [1.5, 1, 1, 0], [null, 1, 1, 0], [true, 1, 1, 0], [[1, "a"], 1, 1, 0]])"),
                         j(R"([[7, 1], [null, 1], {"description": 2.0}])"), Json(), Json(), 0, 6, 21);
  std::vector<std::string> codes;
  for (const auto& item : result.items) codes.push_back(item["code"]);
  EXPECT_EQ(codes, (std::vector<std::string>{"12", "1.5", "None", "True", R"([1,"a"])"}));
  std::vector<std::string> descriptions;
  for (const auto& expense : result.expenses) descriptions.push_back(expense["description"]);
  EXPECT_EQ(descriptions, (std::vector<std::string>{"7", "None", "2.0"}));
}

// Checks the message and also which failure wins when an input has several: within an item the
// quantity is read before the code, and a bad item is reported before a bad expense.
TEST(Calculation, FailuresInOrder) {
  struct Row {
    const char* name;
    Json items;
    Json expenses;
    Json mechanism_rate;
    Json work_coefficient;
    Json transport_coefficient;
    Json transport_price;
    Json vat_rate;
    std::string message;
  };
  // The line is worth 10 and has machinery, so both the machinery and the VAT rate are actually
  // read. With a zero amount the rows that put "x" in a rate would not fail.
  const Json ok_item = j(R"([["A", 1, 10, 1]])");
  const std::string shape_2 = "Darba ierakstam #2 jābūt [code, quantity, unit_price, mechanism].";
  const std::string value = "Nederīga skaitliska vērtība.";
  // Quantity and price failures name the field and the item's position, counted from 1; expense
  // amounts, coefficients, transport price and rates share the general message. A space inside a
  // number is refused, and true is not read as 1.
  const std::vector<Row> rows = {
      {"item text", Json::array({"abcd"}), Json(), 6, 1, 1, 0, 21,
       "Darba ierakstam #1 jābūt [code, quantity, unit_price, mechanism]."},
      {"item array of 3", j(R"([["A", 1, 1, 0], ["B", 1, 1]])"), Json(), 6, 1, 1, 0, 21, shape_2},
      {"item array of 5", j(R"([["A", 1, 1, 0], ["B", 1, 1, 0, 0]])"), Json(), 6, 1, 1, 0, 21, shape_2},
      {"item null", j(R"([["A", 1, 1, 0], null])"), Json(), 6, 1, 1, 0, 21, shape_2},
      {"items as text", "abc", Json(), 6, 1, 1, 0, 21,
       "Darba ierakstam #1 jābūt [code, quantity, unit_price, mechanism]."},
      {"items as object", j(R"({"code": "A"})"), Json(), 6, 1, 1, 0, 21,
       "Darba ierakstam #1 jābūt [code, quantity, unit_price, mechanism]."},
      {"items as number", 5, Json(), 6, 1, 1, 0, 21,
       "Darba ierakstam #1 jābūt [code, quantity, unit_price, mechanism]."},
      {"quantity true", j(R"([{"code": "A", "quantity": true}])"), Json(), 6, 1, 1, 0, 21,
       "Nederīga skaitliska daudzums 1."},
      {"price of the second", j(R"([["A", 1, 1, 0], ["B", 1, "1 000", 0]])"), Json(), 6, 1, 1, 0, 21,
       "Nederīga skaitliska cena 2."},
      {"quantity before code", j(R"([{"quantity": "x"}])"), Json(), 6, 1, 1, 0, 21, "Nederīga skaitliska daudzums 1."},
      {"code absent", j(R"([{"quantity": 1, "unit_price": 1}])"), Json(), 6, 1, 1, 0, 21,
       "Darba ierakstam #1 trūkst koda."},
      {"code blank", j(R"([["A", 1, 1, 0], [" \t ", 1, 1, 0]])"), Json(), 6, 1, 1, 0, 21,
       "Darba ierakstam #2 trūkst koda."},
      {"item before expense", j(R"([["", 1, 1, 0]])"), j("[[1]]"), 6, 1, 1, 0, 21, "Darba ierakstam #1 trūkst koda."},
      {"expense array of 1", ok_item, j(R"([["a", 1], ["b"]])"), 6, 1, 1, 0, 21,
       "Citu izdevumu ierakstam #2 jābūt [description, amount]."},
      {"expenses as text", ok_item, "x", 6, 1, 1, 0, 21, "Citu izdevumu ierakstam #1 jābūt [description, amount]."},
      {"expense amount", ok_item, j(R"([{"description": "a", "amount": "1 0"}])"), 6, 1, 1, 0, 21, value},
      {"mechanism rate", ok_item, Json(), "x", 1, 1, 0, 21, value},
      {"work coefficient", ok_item, Json(), 6, "x", 1, 0, 21, value},
      {"work coefficient true", ok_item, Json(), 6, true, 1, 0, 21, value},
      {"transport coefficient", ok_item, Json(), 6, 1, "x", 0, 21, value},
      {"transport price", ok_item, Json(), 6, 1, 1, "x", 21, value},
      {"vat rate", ok_item, Json(), 6, 1, 1, 0, "x", value},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Matches no expected message, so a row that unexpectedly succeeds fails the comparison.
    std::string actual = "(no failure)";
    try {
      // The argument order differs from the order of the row's fields: the machinery rate stands
      // third among the inputs of a row but is passed sixth, after the transport price.
      calculate_document(row.items, row.expenses, row.work_coefficient, row.transport_coefficient, row.transport_price,
                         row.mechanism_rate, row.vat_rate);
    } catch (const Error& error) {
      actual = error.what();
    }
    EXPECT_EQ(actual, row.message);
  }
}

// 1e26 with two decimals needs 29 digits and is refused, both as a line total and as a transport
// price; 1e20 needs 23 and still fits. The failure is an ArithmeticError, not a silently rounded
// amount.
TEST(Calculation, AmountsBeyondCentsPrecisionFail) {
  EXPECT_THROW(work(j(R"([["A", "1e26", 1, 0]])"), Json(), Json(), Json(), 0), ArithmeticError);
  EXPECT_THROW(work(Json(), Json(), Json(), Json(), "1e26"), ArithmeticError);
  EXPECT_NO_THROW(work(Json(), Json(), Json(), Json(), "1e20"));
}

}  // namespace
}  // namespace korvo::core
