// The decimal operations on both sides of the switch between 128-bit machine
// integers and cpp_int: coefficients around 2^64, 2^126 and 2^128, scalings
// that just fit or just do not, and roundings that drop more digits than a
// 128-bit value holds. Expected results are from Python's decimal module in
// the core's context.
#include <gtest/gtest.h>

#include <string>

#include "common_core/core/decimal.hpp"

namespace korvo::core {
namespace {

struct Row {
  const char* operation;
  const char* a;
  const char* b;
  const char* expected;  // "error" for an ArithmeticError
};

std::string apply(const Row& row) {
  // The parsed value is used without a check, so a row needs operand texts that Decimal::parse
  // accepts.
  Decimal a = *Decimal::parse(row.a);
  std::string op = row.operation;
  try {
    if (op == "money") return a.quantize(-2, Decimal::Rounding::half_up).to_sci_string();
    // Ceiling rounds towards positive infinity: 0.001 goes up to 0.01, while -0.009 goes to zero
    // and keeps its sign as -0.00.
    if (op == "ceil") return a.quantize(-2, Decimal::Rounding::ceiling).to_sci_string();
    // Parsed only now because the "money" and "ceil" rows carry no second operand; both have
    // returned above.
    Decimal b = *Decimal::parse(row.b);
    if (op == "add") return (a + b).to_sci_string();
    if (op == "sub") return (a - b).to_sci_string();
    if (op == "mul") return (a * b).to_sci_string();
    if (op == "div") return (a / b).to_sci_string();
    if (op == "cmp") return std::to_string(compare(a, b));
  } catch (const ArithmeticError&) {
    // Reached by the "money" row with 39 digits and E-12: rounding to cents drops 10 digits and
    // leaves 29, one more than the 28 digits that the context holds.
    return "error";
  }
  // No expected column holds this text, so a misspelt operation fails its row instead of passing
  // unnoticed.
  return "unknown operation " + op;
}

TEST(DecimalFastPath, ResultsAgreeAcrossTheWidthBoundaries) {
  const Row rows[] = {
      {"mul", "18446744073709551615", "18446744073709551615", "3.402823669209384634264811193E+38"},
      {"mul", "18446744073709551616", "3", "55340232221128654848"},
      {"mul", "18446744073709551615", "-0.5", "-9223372036854775807.5"},
      {"mul", "4294967296", "4294967296", "18446744073709551616"},
      {"div", "1", "3", "0.3333333333333333333333333333"},
      {"div", "2", "-7", "-0.2857142857142857142857142857"},
      {"div", "340282366920938463463374607431768211455", "7", "4.861176670299120906619637249E+37"},
      {"div", "99999999999999999999999999999999999999", "3", "3.333333333333333333333333333E+37"},
      {"div", "1", "123456789", "8.100000073710000670761006104E-9"},
      {"div", "1234567890", "1234567891", "0.9999999991899999932850999443"},
      {"div", "6", "2.000", "3"},
      {"div", "1", "1234567890123456789012345678", "8.100000072900000663390006043E-28"},
      {"add", "340282366920938463463374607431768211455", "1", "3.402823669209384634633746074E+38"},
      {"add", "85070591730234615865843651857942052863", "1", "8.507059173023461586584365186E+37"},
      {"add", "85070591730234615865843651857942052864", "-1", "8.507059173023461586584365186E+37"},
      {"add", "1E+30", "1", "1.000000000000000000000000000E+30"},
      {"add", "1E+38", "1E-10", "1.000000000000000000000000000E+38"},
      {"add", "9999999999999999999999999999", "1", "1.000000000000000000000000000E+28"},
      {"add", "18446744073709551615", "18446744073709551615", "36893488147419103230"},
      {"sub", "1E+37", "1E-1", "1.000000000000000000000000000E+37"},
      {"sub", "12.34", "12.340", "0.000"},
      {"sub", "0.001", "1E+36", "-1.000000000000000000000000000E+36"},
      {"money", "12345678901234567890123.455", "", "12345678901234567890123.46"},
      {"money", "340282366920938463463374607431768211455E-12", "", "error"},
      {"money", "4.9E-39", "", "0.00"},
      {"money", "-0.005", "", "-0.01"},
      {"ceil", "0.001", "", "0.01"},
      {"ceil", "-0.009", "", "-0.00"},
      {"ceil", "18446744073709551615E-22", "", "0.01"},
      {"cmp", "18446744073709551616", "1.8446744073709551616E+19", "0"},
      {"cmp", "340282366920938463463374607431768211455", "3.4028236692093846346337460743176821146E+38", "-1"},
      {"cmp", "99999999999999999999", "100000000000000000000", "-1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.operation) + " " + row.a + " " + row.b);
    EXPECT_EQ(apply(row), row.expected);
  }
}

}  // namespace
}  // namespace korvo::core
