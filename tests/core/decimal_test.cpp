// The decimal type against reference results from Python's decimal module
// (data/decimal_cases.tsv, written by data/make_decimal_cases.py), plus the
// few behaviours of our own that the reference cannot show.
#include "common_core/core/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace korvo::core {
namespace {

// Reads the fixture rows once, then runs each row through the decimal type and compares the
// outcome with the reference column. The parameterised test goes over all the rows for each
// operation and picks its own; "dbl" rows are compared as bits of a double, the others as text
// from run. Broken fixture operands throw a different exception from arithmetic failures, so they
// cannot pass for an expected "error". The plain tests below build their operands through the same
// helper.
struct Case {
  int line;
  std::string operation;
  std::string a;
  std::string b;
  std::string expected;
};

std::vector<Case> load_cases() {
  std::ifstream in(std::string(KORVO_TEST_DATA_DIR) + "/decimal_cases.tsv");
  std::vector<Case> cases;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    // getline yields no last field after a closing tab: "x\ty\t" gives two fields, not three. The
    // empty one is added here so that the count below comes out right.
    if (line.back() == '\t') fields.emplace_back();
    // A line with another number of fields is reported and left out, and loading goes on. The
    // failure lands on whichever test asks for the cases first.
    if (fields.size() != 4) ADD_FAILURE() << "malformed line " << number << ": " << line;
    if (fields.size() == 4) cases.push_back({number, fields[0], fields[1], fields[2], fields[3]});
  }
  return cases;
}

const std::vector<Case>& cases() {
  // Loaded on the first call and kept for the whole run, so the tests share one vector and the
  // file is read once.
  static const std::vector<Case> all = load_cases();
  return all;
}

Decimal operand(const std::string& text) {
  std::optional<Decimal> value = Decimal::parse(text);
  // Not an ArithmeticError, so outcome would not turn it into "error"; the test fails with the
  // text that did not parse.
  if (!value) throw std::runtime_error("fixture operand does not parse: " + text);
  return *value;
}

// Runs a decimal operation, giving its text or "error" for an arithmetic failure.
std::string outcome(const std::function<std::string()>& operation) {
  try {
    return operation();
  } catch (const ArithmeticError&) {
    return "error";
  }
}

std::string run(const Case& c) {
  const std::string& op = c.operation;
  // Handled before operand is called, because here a refused text is a result to compare
  // ("invalid") and not a broken fixture.
  if (op == "sci") {
    std::optional<Decimal> value = Decimal::parse(c.a);
    return value ? value->to_sci_string() : "invalid";
  }
  Decimal a = operand(c.a);
  // The one-operand operations return before c.b is parsed, so their rows need no valid second
  // operand.
  if (op == "neg") return outcome([&] { return (-a).to_sci_string(); });
  if (op == "money") return outcome([&] { return a.quantize(-2, Decimal::Rounding::half_up).to_sci_string(); });
  if (op == "ceil") return outcome([&] { return a.quantize(-2, Decimal::Rounding::ceiling).to_sci_string(); });
  Decimal b = operand(c.b);
  if (op == "add") return outcome([&] { return (a + b).to_sci_string(); });
  if (op == "sub") return outcome([&] { return (a - b).to_sci_string(); });
  if (op == "mul") return outcome([&] { return (a * b).to_sci_string(); });
  if (op == "div") return outcome([&] { return (a / b).to_sci_string(); });
  if (op == "cmp") return outcome([&] { return std::to_string(compare(a, b)); });
  throw std::runtime_error("unknown operation " + op);
}

// Compares bit patterns, since == would take 0.0 and -0.0 for the same value and so hide a lost
// sign.
bool same_double(double actual, double expected) {
  if (std::isnan(expected)) return std::isnan(actual);  // float.hex() writes no sign for a NaN
  std::uint64_t actual_bits;
  std::uint64_t expected_bits;
  std::memcpy(&actual_bits, &actual, sizeof actual);
  std::memcpy(&expected_bits, &expected, sizeof expected);
  return actual_bits == expected_bits;
}

TEST(DecimalReference, FixtureIsPresent) {
  // A file that cannot be opened just gives an empty vector in load_cases; this floor on the row
  // count is what makes that visible.
  ASSERT_GT(cases().size(), 5000u) << "decimal_cases.tsv missing or truncated";
}

// One test per operation, so that a failure names the operation at once.
class DecimalReferenceOperation : public testing::TestWithParam<std::string> {};

TEST_P(DecimalReferenceOperation, MatchesReference) {
  int checked = 0;
  int failures = 0;
  for (const Case& c : cases()) {
    if (c.operation != GetParam()) continue;
    ++checked;
    SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.operation + " " + c.a + " " + c.b);
    if (c.operation == "dbl") {
      // strtod reads hexadecimal floats, so the reference double arrives without any decimal
      // rounding.
      double expected = std::strtod(c.expected.c_str(), nullptr);
      double actual = operand(c.a).to_double();
      EXPECT_TRUE(same_double(actual, expected)) << "expected " << c.expected << " got " << std::hexfloat << actual;
      if (!same_double(actual, expected)) ++failures;
    } else {
      std::string actual = run(c);
      EXPECT_EQ(actual, c.expected);
      if (actual != c.expected) ++failures;
    }
    if (failures >= 20) break;  // enough to see the pattern
  }
  // Without this, an operation that has no rows in the fixture would pass with nothing compared.
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, DecimalReferenceOperation,
                         testing::Values("add", "sub", "mul", "div", "neg", "cmp", "money", "ceil", "sci", "dbl"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// The last two texts are a no-break space before a 1, and the Arabic-Indic digit one: neither
// counts as syntax here.
TEST(Decimal, ParseRefusesWhatCallersMustCleanFirst) {
  // White space and underscores are dealt with by the number parser of the
  // work record, never by the decimal syntax itself.
  for (const char* text : {" 1", "1 ", "1_000", "1,5", "\xC2\xA0\x31", "\xD9\xA1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Decimal::parse(text).has_value());
  }
}

TEST(Decimal, LongDigitRunsWithLeadingZeros) {
  EXPECT_EQ(operand("NaN" + std::string(20, '0') + "17").to_sci_string(), "NaN17");
  EXPECT_EQ(operand(std::string(25, '0') + "12345678901234567890.5").to_sci_string(), "12345678901234567890.5");
}

TEST(Decimal, CoefficientsAreBoundedInDigits) {
  // Leading zeros are free; the digits of the coefficient itself are not.
  std::string most(Decimal::kMaxDigits, '7');
  EXPECT_EQ(operand("0." + std::string(5000, '0') + most).coefficient().str(), most);
  EXPECT_EQ(operand(std::string(5000, '0') + most + "E-3").exponent(), -3);
  // Each text has too many digits in its own way: one extra digit, zeros at the end (which count,
  // unlike leading ones), digits split by the point, a plain long run, and a NaN payload.
  for (const std::string& text :
       {most + "1", "1" + std::string(Decimal::kMaxDigits, '0'), most.substr(0, 100) + "." + most.substr(0, 101),
        std::string(10000, '9'), "NaN" + most + "1"}) {
    SCOPED_TRACE(text.substr(0, 30) + "... (" + std::to_string(text.size()) + " characters)");
    EXPECT_FALSE(Decimal::parse(text).has_value());
  }
}

TEST(Decimal, ExponentsAtTheLimitPrintBackToTheSameValue) {
  // An exponent such as 939322036854220368547 does not fit in 64 bits, so nothing is said about
  // what the first parse makes of it. The check is that printing and parsing again changes nothing
  // more.
  for (const char* text : {"123E+100000000000000000", "0.0E-100000000000000000", "-273E939322036854220368547",
                           "0.0e-000000005000000000000000001", "1.5E+99999999999999999"}) {
    SCOPED_TRACE(text);
    Decimal first = operand(text);
    Decimal again = operand(first.to_sci_string());
    EXPECT_EQ(again.to_sci_string(), first.to_sci_string());
    EXPECT_EQ(again.exponent(), first.exponent());
  }
}

TEST(Decimal, FromIntCoversTheWholeRange) {
  EXPECT_EQ(Decimal::from_int(0).to_sci_string(), "0");
  EXPECT_EQ(Decimal::from_int(-42).to_sci_string(), "-42");
  // The magnitude 2^63 has no positive int64_t, so negating the argument in its own type would
  // overflow.
  EXPECT_EQ(Decimal::from_int(INT64_MIN).to_sci_string(), "-9223372036854775808");
}

TEST(Decimal, EqualityKeepsValueNotForm) {
  EXPECT_EQ(operand("1"), operand("1.00"));
  EXPECT_EQ(operand("0"), operand("-0.000"));
  // NaN is unequal even to itself, whereas ordering it throws, as the next line checks.
  EXPECT_NE(operand("NaN"), operand("NaN"));
  EXPECT_THROW((void)(operand("NaN") < operand("1")), ArithmeticError);
  // The sign of a zero is kept although equality ignores it, and it carries over to the double.
  EXPECT_TRUE(operand("-0").is_negative());
  EXPECT_TRUE(std::signbit(operand("-0.00").to_double()));
}

TEST(Decimal, HugeOperandsStayCheap) {
  // Far-apart exponents must not build numbers with millions of digits.
  Decimal big = operand("1E+999999");
  Decimal tiny = operand("1E-999999");
  // The exact sum would need about two million digits; the result is the larger operand padded to
  // 28.
  EXPECT_EQ((big + tiny).to_sci_string(), "1.000000000000000000000000000E+999999");
  EXPECT_EQ(compare(big, tiny), 1);
  // The exact exponent, -1999998, is far below the range. The product becomes zero at the lowest
  // exponent, -999999 - 27 = -1000026.
  EXPECT_EQ((tiny * tiny).to_sci_string(), "0E-1000026");
}

}  // namespace
}  // namespace korvo::core
