// Whole numbers from texts and JSON values, the syntaxes side by side. A
// cell is the number as "[-]magnitude", "big" beyond 64 bits, or "-" where
// the text or value is refused.
#include "common_core/core/integer_readers.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace korvo::core {
namespace {

using json::Json;

// Turns each reader's result into one cell text, so that several syntaxes can be compared on one
// table row. Sign and magnitude are separate in the result, which lets a negative number use the
// full 64 bits of magnitude; the flag for larger numbers is looked at first, and the magnitude is
// then not printed. The JSON test also checks the narrower step to a signed 64-bit value.
std::string shown(const std::optional<WholeNumber>& number) {
  if (!number) return "-";
  if (number->beyond_64_bits) return number->negative ? "-big" : "big";
  std::string digits = std::to_string(number->magnitude);
  return number->negative ? "-" + digits : digits;
}

TEST(IntegerReaders, TextSyntaxesSideBySide) {
  struct Row {
    std::string text;
    std::string plain;        // sign allowed
    std::string underscores;  // sign and "_" between digits
    std::string unsigned_only;
  };
  // "-0" must come back without the negative flag, or shown would print "-0" in the first two
  // columns.
  const Row rows[] = {
      {"12", "12", "12", "12"},
      {"+3", "3", "3", "-"},
      {"-7", "-7", "-7", "-"},
      {"-0", "0", "0", "-"},
      {"007", "7", "7", "7"},
      {"1_0", "-", "10", "-"},
      {"1__0", "-", "-", "-"},
      {"_1", "-", "-", "-"},
      {"1_", "-", "-", "-"},
      {"", "-", "-", "-"},
      {"+", "-", "-", "-"},
      {"+ 2", "-", "-", "-"},
      {" 2", "-", "-", "-"},
      {"2.0", "-", "-", "-"},
      {"1e3", "-", "-", "-"},
      {"18446744073709551615", "18446744073709551615", "18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "big", "big", "big"},
      {"-99999999999999999999999", "-big", "-big", "-"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(shown(read_whole_number(row.text)), row.plain);
    EXPECT_EQ(shown(read_whole_number(row.text, {.sign = true, .underscores = true})), row.underscores);
    // With the sign switched off a plus is refused just like a minus: "+3" gives "-".
    EXPECT_EQ(shown(read_whole_number(row.text, {.sign = false})), row.unsigned_only);
  }
}

TEST(IntegerReaders, JsonValuesAndTheSignedRange) {
  struct Row {
    Json value;
    std::string number;
    std::optional<std::int64_t> as_int64;
  };
  // Floats are cut towards zero, so -0.5 gives 0 without a sign. The literal 9223372036854775807.0
  // is rounded to 2^63, one above the largest int64_t: the number is read but has no signed form,
  // while -2^63 just fits.
  const Row rows[] = {
      {true, "1", 1},
      {false, "0", 0},
      {-5, "-5", -5},
      {2.9, "2", 2},
      {-2.9, "-2", -2},
      {-0.5, "0", 0},
      {" 12 ", "12", 12},
      {"\xC2\xA0"
       "4\t",
       "4", 4},
      {"1.5", "-", std::nullopt},
      {1e300, "big", std::nullopt},
      {9223372036854775807.0, "9223372036854775808", std::nullopt},
      {-9223372036854775808.0, "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615", std::nullopt},
      {Json(), "-", std::nullopt},
      {Json::array(), "-", std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), "-", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(json::dump_api(row.value));
    std::optional<WholeNumber> number = whole_number_of(row.value);
    EXPECT_EQ(shown(number), row.number);
    // A refused value and a number outside the signed range both end as nullopt here; the check
    // above tells them apart.
    EXPECT_EQ(number ? number->to_int64() : std::nullopt, row.as_int64);
  }
}

}  // namespace
}  // namespace korvo::core
