// The number parser, the two roundings to cents, fnum and the work dates.
#include "common_core/core/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common_core/core/error.hpp"

namespace korvo::core {
namespace {

using json::Json;

// The Latvian message of a korvo::Error thrown by `action`, or "" when none.
template <typename Action>
std::string error_message(Action action) {
  // Only Error is turned into text; an exception of an unrelated type goes on to gtest and fails
  // the test there.
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

TEST(Dec, AcceptsWhatUsersTypeAndJsonNumbers) {
  struct Row {
    Json value;
    std::string expected;  // to-scientific-string of the result
  };
  // The results keep the digits as typed: " 12,50 € " loses its blanks and the sign, the comma
  // becomes a point, and "12.50" keeps its last zero. The scientific form uses an exponent only
  // when it must: 1e3 stays 1E+3, while 1e-05 is written out as 0.00001. The largest unsigned
  // integer must keep all its digits, which a detour through a double would lose.
  const std::vector<Row> rows = {
      {" 12,50 € ", "12.50"},
      {"€12,5", "12.5"},
      {"-0,5", "-0.5"},
      {"1e3", "1E+3"},
      {"1_000", "1000"},
      {"1__0", "10"},
      {"5.", "5"},
      {".5", "0.5"},
      {"+5", "5"},
      {"\xC2\xA0"
       "12,5\xE2\x80\x83",
       "12.5"},  // no-break space and em space around it
      {"0,000", "0.000"},
      {"-0", "-0"},
      {nullptr, "0"},
      {Json(), "0"},
      {42, "42"},
      {-7, "-7"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {0.1, "0.1"},  // the shortest text of the double, not its exact binary value
      {2.675, "2.675"},
      {21.0, "21.0"},
      {1e-05, "0.00001"},
      {1.5e16, "1.5E+16"},
      {-0.0, "-0.0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value.dump());
    EXPECT_EQ(dec(row.value).to_sci_string(), row.expected);
  }
}

TEST(Dec, FloatsReadAsTheirShortestText) {
  // A JSON float must parse exactly like the text the JSON writer gives it.
  std::vector<double> values = {0.0,     -0.0,     1.0,      100.0,      0.1,
                                2.675,   1e-4,     1e-5,     123456.789, 1e15,
                                1e16,    1.5e16,   9.999e15, 5e-324,     1.7976931348623157e308,
                                -2.5e-7, 1234.5e10};
  // Adds 1999 values whose fractions mostly have no short decimal form, next to the chosen limits
  // above: both zeros, the smallest and largest doubles, and numbers around 1e16.
  for (int i = 1; i < 2000; ++i) values.push_back(i * 0.37 / 7.0);
  for (double value : values) {
    SCOPED_TRACE(json::format_float(value));
    // Compared as text, because text also shows trailing zeros and the sign of zero. For 100.0
    // both sides must give "100.0" and not "100".
    EXPECT_EQ(dec(value).to_sci_string(), dec(json::format_float(value)).to_sci_string());
  }
}

TEST(Dec, RefusesEverythingElseWithTheFieldWord) {
  // Grouped thousands are refused whichever way the point and comma are used, so "1,234.50" is not
  // guessed at. A euro sign is refused between digits, and the words for infinity and NaN are
  // refused in each case of letters, as are the double values themselves.
  const std::vector<Json> refused = {true,
                                     false,
                                     "",
                                     "€",
                                     "  ",
                                     " € ",
                                     "1 234,50",
                                     "1.234,50",
                                     "1,234.50",
                                     "12 €50",
                                     "abc",
                                     "1e",
                                     "0x10",
                                     "NaN",
                                     "nan",
                                     "-sNaN",
                                     "Infinity",
                                     "-inf",
                                     "INF",
                                     "\xD9\xA1\xD9\xA2",
                                     Json::array(),
                                     Json::array({1}),
                                     Json::object(),
                                     Json{{"a", 1}},
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity()};
  for (const auto& value : refused) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(error_message([&] { dec(value); }), "Nederīga skaitliska vērtība.");
  }
  // The second argument replaces the last word of the message, so a caller can name the field and
  // its row.
  EXPECT_EQ(error_message([] { dec(true, "daudzums 2"); }), "Nederīga skaitliska daudzums 2.");
  EXPECT_EQ(error_message([] { dec("x", "cena 3"); }), "Nederīga skaitliska cena 3.");
  // An amount text of ten thousand digits is no amount anyone means.
  std::string long_amount(10000, '9');
  // The comma and the sign are both allowed in an amount, so only the length can be the reason for
  // the refusal.
  long_amount += ",5 €";
  EXPECT_EQ(error_message([&] { dec(long_amount, "daudzums 1"); }), "Nederīga skaitliska daudzums 1.");
}

TEST(Rounding, ToCentsBothWays) {
  struct Row {
    const char* value;
    // Halves go away from zero: 2.345 gives 2.35 and -2.345 gives -2.35.
    const char* money;    // money_round, or "error"
    // Goes up to the next cent, towards positive infinity: 1.851 gives 1.86, but -1.859 gives
    // -1.85, and -0.0099 gives -0.00 with its sign kept. A value already in whole cents stays.
    const char* percent;  // percent_up, or "error"
  };
  // The last rows lie at the limit of 28 digits, 26 before the point and 2 after. Adding .991
  // still rounds down to the limit in money_round, while percent_up would need 1E+26 with two
  // decimals, which is 29 digits, and so fails.
  const std::vector<Row> rows = {
      {"2.345", "2.35", "2.35"},
      {"-2.345", "-2.35", "-2.34"},
      {"2.3449", "2.34", "2.35"},
      {"7", "7.00", "7.00"},
      {"1.851", "1.85", "1.86"},
      {"1.85", "1.85", "1.85"},
      {"0.001", "0.00", "0.01"},
      {"-1.859", "-1.86", "-1.85"},
      {"-0.004", "-0.00", "-0.00"},
      {"-0.005", "-0.01", "-0.00"},
      {"-0.0099", "-0.01", "-0.00"},
      {"-0.01", "-0.01", "-0.01"},
      {"1E+3", "1000.00", "1000.00"},
      {"99999999999999999999999999.99", "99999999999999999999999999.99", "99999999999999999999999999.99"},
      {"99999999999999999999999999.991", "99999999999999999999999999.99", "error"},
      {"99999999999999999999999999.995", "error", "error"},
      {"1E+26", "error", "error"},
      {"-1E+26", "error", "error"},
  };
  // Runs one rounding on a parsed text and gives "error" when the result does not fit. The texts
  // in the table are plain decimals, so the result of parse is dereferenced without a check.
  auto attempt = [](auto round, const char* text) -> std::string {
    try {
      return round(*Decimal::parse(text)).to_sci_string();
    } catch (const ArithmeticError&) {
      return "error";
    }
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    // The lambdas are needed because money_round and percent_up also take Json: the bare name of
    // an overloaded function cannot be passed to a generic parameter.
    EXPECT_EQ(attempt([](const Decimal& d) { return money_round(d); }, row.value), row.money);
    EXPECT_EQ(attempt([](const Decimal& d) { return percent_up(d); }, row.value), row.percent);
  }
}

TEST(Rounding, ParsesJsonArgumentsFirst) {
  // The double nearest to 2.675 is slightly below it, and rounding the binary value would give
  // 2.67. Going through the shortest text first gives 2.68.
  EXPECT_EQ(money_round(Json(2.675)).to_sci_string(), "2.68");
  EXPECT_EQ(percent_up(Json("1,851 €")).to_sci_string(), "1.86");
  EXPECT_EQ(money_round(Json()).to_sci_string(), "0.00");
  EXPECT_EQ(error_message([] { money_round(Json("x")); }), "Nederīga skaitliska vērtība.");
  EXPECT_EQ(error_message([] { percent_up(Json(true)); }), "Nederīga skaitliska vērtība.");
}

TEST(Fnum, NearestDoubleAndMinusZero) {
  EXPECT_EQ(fnum(*Decimal::parse("30.85")), 30.85);
  EXPECT_EQ(json::dump_compact(Json(fnum(*Decimal::parse("15.00")))), "15.0");
  double minus_zero = fnum(money_round(*Decimal::parse("-0.004")));
  // Minus zero equals zero in this comparison, so the sign needs the separate signbit check on the
  // next line.
  EXPECT_EQ(minus_zero, 0.0);
  EXPECT_TRUE(std::signbit(minus_zero));
  // A tie between two doubles goes to the even one: 2^53 + 1.
  EXPECT_EQ(fnum(*Decimal::parse("9007199254740993")), 9007199254740992.0);
}

TEST(WorkDate, BothFormsAndTheirLimits) {
  const std::string missing = "Trūkst darba datuma.";
  const std::string bad = "Darba datumam jābūt YYYY-MM-DD vai DD.MM.YYYY formātā.";
  struct Row {
    Json value;
    std::string expected;  // the date, or the message
  };
  // Days and months may have one digit, and the result is padded: "5.3.2024" gives 2024-03-05. One
  // blank may stand before a one-digit day in the year-first form, but not in a month or in the
  // dotted form. 2000 is a leap year and 1900 is not. Empty values of any type here, such as
  // false, 0, [] and {}, count as missing; other values that are not text get the message about
  // the form.
  const std::vector<Row> rows = {
      {"5.3.2024", "2024-03-05"},
      {"05.03.2024", "2024-03-05"},
      {"2024-3-5", "2024-03-05"},
      {"2024-03-05", "2024-03-05"},
      {"  2024-03-05\n", "2024-03-05"},
      {"2024-03- 5", "2024-03-05"},
      {"29.02.2024", "2024-02-29"},
      {"2000-02-29", "2000-02-29"},
      {"0001-01-01", "0001-01-01"},
      {"31.12.9999", "9999-12-31"},
      {"29.02.2023", bad},
      {"1900-02-29", bad},
      {"31.04.2024", bad},
      {"0000-01-01", bad},
      {"2024-00-05", bad},
      {"2024-13-05", bad},
      {"2024-03-00", bad},
      {"2024-03-32", bad},
      {"2024-003-05", bad},
      {"2024-03-005", bad},
      {"2024- 3-05", bad},
      {"2024-03-  5", bad},
      {"2024-03- 0", bad},
      {"5. 3.2024", bad},
      {"05.03.24", bad},
      {"24-03-05", bad},
      {"20240-03-05", bad},
      {"2024/03/05", bad},
      {"2024-03-05 10:00", bad},
      {"2024-03-05T10:00:00", bad},
      {"x2024-03-05", bad},
      {"2024-03-05.", bad},
      {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-03-05", bad},  // full-width digits
      {20240305, bad},
      {1.5, bad},
      {true, bad},
      {Json::array({"2024-03-05"}), bad},
      {Json{{"date", "2024-03-05"}}, bad},
      {Json(), missing},
      {nullptr, missing},
      {false, missing},
      {0, missing},
      {0.0, missing},
      {"", missing},
      {" \t\xC2\xA0", missing},
      {Json::array(), missing},
      {Json::object(), missing},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value.dump());
    // Holds either the date or the message, so a row needs no flag for which of the two it
    // expects.
    std::string actual;
    try {
      actual = normalize_work_date(row.value);
    } catch (const Error& error) {
      actual = error.what();
    }
    EXPECT_EQ(actual, row.expected);
  }
}

}  // namespace
}  // namespace korvo::core
