// Fuzzes the number readers: Decimal::parse on the raw bytes, core::dec on
// them as an amount text and, when they are a JSON number, on that number.
// Whatever parses must read back from its to_sci_string() form as the same
// decimal (sign, coefficient, exponent, kind), must convert to the double
// that strtod gives for the same text, and its roundings to cents may fail
// only with korvo::Error or ArithmeticError and must land within a cent's
// rule of the value.
#include "common_core/core/numbers.hpp"
#include "fuzz/fuzz_support.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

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

// The roundings to cents of a finite value.
void check_roundings(const Decimal& value) {
  std::optional<Decimal> rounded;
  std::optional<Decimal> up;
  succeeds([&] { rounded = korvo::core::money_round(value); });
  succeeds([&] { up = korvo::core::percent_up(value); });
  check(rounded.has_value() == up.has_value(), "only one of the roundings to cents fails", value.to_sci_string());
  if (!rounded) return;
  std::string context = value.to_sci_string() + " -> " + rounded->to_sci_string() + ", " + up->to_sci_string();
  check(rounded->is_finite() && rounded->exponent() == -2, "money_round result without two fraction digits", context);
  check(up->is_finite() && up->exponent() == -2, "percent_up result without two fraction digits", context);
  // The results are below 10^26 with two fraction digits, so these
  // differences are exact or, next to a long value, rounded monotonically.
  bool compared = succeeds([&] {
    static const Decimal half_cent = *Decimal::parse("0.005");
    static const Decimal cent = *Decimal::parse("0.01");
    static const Decimal zero;
    Decimal off = *rounded - value;
    check(-half_cent <= off && off <= half_cent, "money_round is more than half a cent off", context);
    check(*up >= value && *up - cent < value, "percent_up is not the next cent up", context);
    Decimal gap = *up - *rounded;
    check(gap >= zero && gap <= cent, "percent_up and money_round are more than a cent apart", context);
  });
  check(compared, "comparing the roundings failed", context);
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
  succeeds([&] { amount = korvo::core::dec(korvo::json::Json(std::string(text))); });
  if (amount) {
    check(amount->is_finite(), "dec() gave a value that is not finite", amount->to_sci_string());
    check_number(*amount);
  }

  korvo::json::Json value;
  if (korvo::fuzz::parse_json(text, value) && value.is_number()) {
    Decimal number = korvo::core::dec(value);  // a JSON number always parses
    check(number.is_finite(), "dec() of a JSON number is not finite", number.to_sci_string());
    check_number(number);
    // The float reader takes the shortest text that names the double, so
    // the double comes back unchanged; integers convert to their nearest double.
    double expected = value.is_number_float() ? value.get<double>()
                      : value.is_number_unsigned() ? static_cast<double>(value.get<std::uint64_t>())
                                                   : static_cast<double>(value.get<std::int64_t>());
    check(same_bits(korvo::core::fnum(number), expected), "fnum(dec(number)) is not the number", text);
  }
  return 0;
}
