// Fuzzes the number readers: Decimal::parse on the raw bytes, core::dec on
// them as an amount text and, when they are a JSON number, on that number;
// the other readers of number_readers.hpp on both.
// Whatever parses must read back from its to_sci_string() form as the same
// decimal (sign, coefficient, exponent, kind), must convert to the double
// that strtod gives for the same text, and its roundings to cents may fail
// only with korvo::Error or ArithmeticError and must land within a cent's
// rule of the value.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common_core/core/numbers.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using korvo::core::Decimal;
using korvo::fuzz::check;
using korvo::fuzz::succeeds;

bool same_decimal(const Decimal& a, const Decimal& b) {
  return a.is_finite() == b.is_finite() && a.is_nan() == b.is_nan() && a.is_signaling_nan() == b.is_signaling_nan() &&
         a.is_infinite() == b.is_infinite() && a.is_negative() == b.is_negative() &&
         a.coefficient() == b.coefficient() && (!a.is_finite() || a.exponent() == b.exponent());
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void check_round_trip(const Decimal& value) {
  std::string text = value.to_sci_string();
  std::optional<Decimal> again = Decimal::parse(text);
  check(again.has_value(), "to_sci_string() text does not parse", text);
  check(same_decimal(*again, value), "to_sci_string() text parses to another decimal", text);
  check(again->to_sci_string() == text, "to_sci_string() is not stable", text);
}

// glibc's strtod rounds correctly, so it is an independent reader of the
// same text (NaN payloads aside).
void check_double(const Decimal& value) {
  if (value.is_nan()) {
    check(std::isnan(value.to_double()), "NaN converts to a number", value.to_sci_string());
    return;
  }
  std::string text = value.to_sci_string();
  double expected = std::strtod(text.c_str(), nullptr);
  double got = value.to_double();
  check(same_bits(got, expected), "to_double() differs from strtod",
        text + " gives " + std::to_string(got) + ", strtod " + std::to_string(expected));
}

// The roundings to cents of a finite value. Each may fail only where its
// result would reach 10^26.
void check_roundings(const Decimal& value) {
  static const Decimal half_cent = *Decimal::parse("0.005");
  static const Decimal cent = *Decimal::parse("0.01");
  static const Decimal zero;
  static const Decimal near_limit = *Decimal::parse("99999999999999999999999999.98");
  static const Decimal minus_near_limit = -near_limit;
  // Exact comparisons; the differences below are exact or, next to a long
  // value, rounded monotonically, so the bounds still hold.
  bool may_fail = value >= near_limit || value <= minus_near_limit;
  std::string text = value.to_sci_string();

  std::optional<Decimal> rounded;
  std::optional<Decimal> up;
  check(succeeds([&] { rounded = korvo::core::money_round(value); }) || may_fail, "money_round failed", text);
  check(succeeds([&] { up = korvo::core::percent_up(value); }) || may_fail, "percent_up failed", text);
  if (rounded) {
    std::string context = text + " -> " + rounded->to_sci_string();
    check(rounded->is_finite() && rounded->exponent() == -2, "money_round result without two fraction digits", context);
    Decimal off = *rounded - value;
    check(-half_cent <= off && off <= half_cent, "money_round is more than half a cent off", context);
  }
  if (up) {
    std::string context = text + " -> " + up->to_sci_string();
    check(up->is_finite() && up->exponent() == -2, "percent_up result without two fraction digits", context);
    check(*up >= value && *up - cent < value, "percent_up is not the next cent up", context);
  }
  if (rounded && up) {
    Decimal gap = *up - *rounded;
    check(gap >= zero && gap <= cent, "percent_up and money_round are more than a cent apart",
          text + " -> " + rounded->to_sci_string() + ", " + up->to_sci_string());
  }
}

void check_number(const Decimal& value) {
  check_round_trip(value);
  check_double(value);
  if (value.is_finite()) check_roundings(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = korvo::fuzz::as_text(data, size);

  if (std::optional<Decimal> parsed = Decimal::parse(text)) check_number(*parsed);

  std::optional<Decimal> amount;
  const korvo::json::Json raw(std::string{text});
  succeeds([&] { amount = korvo::core::dec(raw); });
  if (amount) {
    check(amount->is_finite(), "dec() gave a value that is not finite", amount->to_sci_string());
    check_number(*amount);
  }

  korvo::json::Json value;
  bool is_json = korvo::fuzz::parse_json(text, value);
  // The other readers of number_readers.hpp, on the text and on the JSON
  // value: they fail only with korvo::Error and never give NaN; the storing
  // rule gives finite doubles, and the settings rule never fails.
  const korvo::json::Json* inputs[] = {&raw, is_json ? &value : nullptr};
  for (const korvo::json::Json* input : inputs) {
    if (input == nullptr) continue;
    double stored = 0;
    if (succeeds([&] { stored = korvo::core::stored_number(*input, "x"); })) {
      check(std::isfinite(stored), "stored_number gave a value that is not finite", text);
    }
    double price = 0;
    if (succeeds([&] { price = korvo::core::catalog_price(*input, "x"); })) {
      check(!std::isnan(price), "catalog_price gave NaN", text);
    }
    // A stored setting reads back as itself, and as the number the
    // calculation takes where that can read it.
    std::string setting = korvo::core::setting_text(*input);
    check(Decimal::finite_text(setting) == setting, "setting_text gave a text that does not read back", setting);
    if (auto number = Decimal::parse(setting)) {
      check(number->is_finite() && number->to_sci_string() == setting, "setting_text differs from its number", setting);
    }
  }

  if (is_json && value.is_number()) {
    Decimal number = korvo::core::dec(value);  // a JSON number always parses
    check(number.is_finite(), "dec() of a JSON number is not finite", number.to_sci_string());
    check_number(number);
    // The float reader takes the shortest text that names the double, so
    // the double comes back unchanged; integers convert to their nearest double.
    double expected = value.is_number_float()      ? value.get<double>()
                      : value.is_number_unsigned() ? static_cast<double>(value.get<std::uint64_t>())
                                                   : static_cast<double>(value.get<std::int64_t>());
    check(same_bits(korvo::core::fnum(number), expected), "fnum(dec(number)) is not the number", text);
  }
  return 0;
}
