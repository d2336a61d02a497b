// The four decimal readers side by side: one table of inputs, and what each
// reader makes of them. A cell is the reader's result as text (the exact
// decimal in to-scientific-string form, or the double in its shortest
// form), or "-" where the reader refuses the value.
#include "common_core/core/number_readers.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common_core/core/error.hpp"

namespace korvo::core {
namespace {

using json::Json;

// Runs one reader call and hands back its text, or "-" when it throws this project's Error.
// Another exception type is not caught here, so it fails the test instead of passing as an
// ordinary refusal.
template <class Read>
std::string cell(Read read) {
  try {
    return read();
  } catch (const Error&) {
    return "-";
  }
}

TEST(NumberReaders, GrammarsSideBySide) {
  // The table fills this struct by position, so the order of the four text fields must stay that
  // of the columns and of the checks in the loop.
  struct Row {
    Json value;
    std::string dec;      // the amount rule
    std::string stored;   // the storing rule
    std::string price;    // the catalog price rule
    std::string setting;  // the settings rule
  };
  // clang-format off
  const Row rows[] = {
      // value               dec         stored     price      setting
      {"2.5",                "2.5",      "2.5",     "2.5",     "2.5"},
      {"2,5",                "2.5",      "-",       "2.5",     "2.5"},
      {"21,50 €",            "21.50",    "-",       "-",       "21.50"},
      {" €21 ",              "21",       "-",       "-",       "21"},
      {" 7 ",                "7",        "7.0",     "7.0",     "7"},
      {"-0,5",               "-0.5",     "-",       "-0.5",    "-0.5"},
      {"1_000",              "1000",     "1000.0",  "-",       "0"},
      {"1_0_0",              "100",      "100.0",   "-",       "0"},
      {"1__0",               "10",       "-",       "-",       "0"},
      {"1e3",                "1E+3",     "1000.0",  "1000.0",  "1E+3"},
      {".5",                 "0.5",      "0.5",     "0.5",     "0.5"},
      {"5.",                 "5",        "5.0",     "5.0",     "5"},
      {"+4",                 "4",        "4.0",     "4.0",     "4"},
      {"21.50",              "21.50",    "21.5",    "21.5",    "21.50"},
      {"0.0000001",          "1E-7",     "1e-07",   "1e-07",   "1E-7"},
      {"1 234,50",           "-",        "-",       "-",       "0"},
      {"1.234,50",           "-",        "-",       "-",       "0"},
      {"",                   "-",        "-",       "-",       "0"},
      {"€",                  "-",        "-",       "-",       "0"},
      {"abc",                "-",        "-",       "-",       "0"},
      {"NaN",                "-",        "-",       "-",       "0"},
      {"-Infinity",          "-",        "-",       "-",       "0"},
      {"inf",                "-",        "-",       "-",       "0"},
      {"sNaN",               "-",        "-",       "-",       "0"},
      {"1e400",              "1E+400",   "-",       "-",       "1E+400"},
      {"1e-400",             "1E-400",   "0.0",     "0.0",     "1E-400"},
      {std::string(300, '9'), "-",       "1e+300",  "-",       std::string(300, '9')},
      {"1." + std::string(450, '0') + "1", "-",  "1.0",     "-",       "1." + std::string(450, '0') + "1"},
      {"-" + std::string(250, '1') + "e-300", "-", "-1.1111111111111111e-51", "-", "-1." + std::string(249, '1') + "E-51"},
      {7,                    "7",        "7.0",     "7.0",     "7"},
      {2.10,                 "2.1",      "2.1",     "2.1",     "2.1"},
      {1e2,                  "100.0",    "100.0",   "100.0",   "100.0"},
      {1e-05,                "0.00001",  "1e-05",   "1e-05",   "0.00001"},
      {2.675,                "2.675",    "2.675",   "2.675",   "2.675"},
      {Json(),               "0",        "-",       "-",       "0"},
      {true,                 "-",        "1.0",     "-",       "0"},
      {false,                "-",        "0.0",     "-",       "0"},
      {Json::array({1}),     "-",        "-",       "-",       "0"},
      {Json::object(),       "-",        "-",       "-",       "0"},
  };
  // clang-format on
  for (const auto& row : rows) {
    // The cut at 40 characters keeps the rows with hundreds of digits from flooding the failure
    // output.
    SCOPED_TRACE(json::dump_api(row.value).substr(0, 40));
    // The exact decimal keeps trailing zeros: "21,50 €" gives "21.50", where a double would show
    // 21.5. Length is limited here, not size: 1E+400 passes while 300 nines are refused.
    EXPECT_EQ(cell([&] { return dec(row.value).to_sci_string(); }), row.dec);
    // This rule ends in a double, so 1e400, which has no finite double, is refused, while 1e-400
    // sinks to 0.0 and is kept.
    EXPECT_EQ(cell([&] { return json::format_float(stored_number(row.value, "Skaitlis")); }), row.stored);
    // Compared with the storing rule, this one takes a decimal comma but refuses digit
    // underscores, booleans and the very long texts.
    EXPECT_EQ(cell([&] { return json::format_float(catalog_price(row.value, "price")); }), row.price);
    // No cell() here: this reader is expected to answer each row with a text, "0" for what it
    // cannot read, so the column has no "-".
    EXPECT_EQ(setting_text(row.value), row.setting);
  }
}

TEST(NumberReaders, RefusalsNameTheirField) {
  // Returns the text of the refusal, or an empty string when nothing was thrown, so a reader that
  // wrongly accepts its value fails the comparison below.
  auto message = [](auto read) {
    try {
      read();
    } catch (const Error& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_EQ(message([] { dec("x", "cena 3"); }), "Nederīga skaitliska cena 3.");
  // The caller's label opens the sentence unchanged. The comma is what is refused here, as in the
  // "2,5" row above.
  EXPECT_EQ(message([] { stored_number("1,5", "Darba ieraksta #1 daudzums"); }),
            "Darba ieraksta #1 daudzums: jābūt skaitlim ar punktu kā decimālatdalītāju.");
  EXPECT_EQ(message([] { catalog_price("4,5 €", "price"); }), "Laukā \"price\" jābūt skaitlim.");
  // The smallest positive double is about 4.94e-324, and its exact binary value has hundreds of
  // digits. The expected 5E-324 shows that the conversion goes by the shortest text that reads
  // back as the same double.
  EXPECT_EQ(decimal_from_double(std::numeric_limits<double>::denorm_min()).to_sci_string(), "5E-324");
}

}  // namespace
}  // namespace korvo::core
