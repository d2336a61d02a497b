// The four decimal readers, side by side (see the table in the header).
#include "common_core/core/number_readers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "common_core/core/error.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/text.hpp"

namespace korvo::core {
namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

[[noreturn]] void fail_number(std::string_view field) { throw invalid_input(number_refusal_text(field)); }

// The decimal that the shortest round-trip text of `value` names, in the
// form json::format_float writes it: plain notation with at least one
// fraction digit (21.0 has exponent -1) from 1e-4 up to below 1e16, and
// exponent notation outside that range (1e-05 is 1E-5). So 0.1 is one tenth
// and 2.675 is 2.675, never the exact binary value of the double.
Decimal shortest_decimal_of(double value) {
  // Scientific form: [-]d[.ddd]e[+-]xx, at most 17 significant digits.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  std::size_t e_pos = sci.find('e');

  std::uint64_t coefficient = 0;
  int digits = 0;
  for (char ch : sci.substr(0, e_pos)) {
    if (ch == '.') continue;
    coefficient = coefficient * 10 + static_cast<std::uint64_t>(ch - '0');
    ++digits;
  }
  int exponent = 0;
  std::string_view exponent_text = sci.substr(e_pos + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  int coefficient_exponent = exponent - (digits - 1);
  if (exponent >= -4 && exponent < 16 && coefficient_exponent > -1) {
    // Plain notation shows the whole value and then ".0"; the value is below
    // 10^16, so the coefficient stays below 10^17.
    for (int i = 0; i <= coefficient_exponent; ++i) coefficient *= 10;
    coefficient_exponent = -1;
  }
  return Decimal::from_parts(negative, coefficient, coefficient_exponent);
}

// True when the cleaning of an amount text (euro sign, commas, white space,
// underscores) would leave it as it is: only digits, signs, points and
// exponent letters.
bool needs_no_cleaning(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    return is_digit(ch) || ch == '.' || ch == '+' || ch == '-' || ch == 'e' || ch == 'E';
  });
}

// The decimal of an amount text, or nullopt when it is not a plain number.
std::optional<Decimal> parse_amount_text(std::string_view text) {
  if (needs_no_cleaning(text)) return Decimal::parse(text);
  std::string cleaned;
  cleaned.reserve(text.size());
  static const std::string_view kEuro = "\xE2\x82\xAC";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, kEuro.size(), kEuro) == 0) {
      i += kEuro.size() - 1;
      continue;
    }
    cleaned += text[i] == ',' ? '.' : text[i];
  }
  cleaned = text::strip(cleaned);
  std::erase(cleaned, '_');
  return Decimal::parse(cleaned);
}

// ---- the storing rule

// Digits with single underscores between them, starting at `pos`; appends
// the digits to `out` and moves `pos` past them. False when none are there
// or an underscore is not between two digits.
bool read_digit_part(std::string_view text, std::size_t& pos, std::string& out) {
  if (pos >= text.size() || !is_digit(text[pos])) return false;
  while (pos < text.size()) {
    if (is_digit(text[pos])) {
      out += text[pos++];
    } else if (text[pos] == '_' && pos + 1 < text.size() && is_digit(text[pos + 1])) {
      ++pos;
    } else {
      break;
    }
  }
  return true;
}

// The plain decimal notation a stored number may be written in:
// [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits], the digits
// possibly grouped by single underscores. Returns the text without
// underscores and without a leading "+", or an empty text when it does not fit.
std::string plain_decimal(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    if (text[pos] == '-') out += '-';
    ++pos;
  }
  bool integer_digits = read_digit_part(text, pos, out);
  bool fraction_digits = false;
  if (pos < text.size() && text[pos] == '.') {
    out += text[pos++];
    fraction_digits = read_digit_part(text, pos, out);
  }
  if (!integer_digits && !fraction_digits) return "";
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    out += text[pos++];
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) out += text[pos++];
    if (!read_digit_part(text, pos, out)) return "";
  }
  return pos == text.size() ? out : "";
}

[[noreturn]] void refuse_number(std::string_view what) {
  throw invalid_input(std::string(what) + ": jābūt skaitlim ar punktu kā decimālatdalītāju.");
}

double text_to_double(const std::string& raw, std::string_view what) {
  std::string number = plain_decimal(text::strip(raw));
  if (number.empty()) refuse_number(what);
  double value = 0.0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Beyond the range of a double: a tiny value becomes a zero, a huge one
    // cannot be stored.
    auto exact = core::Decimal::parse(number);
    value = exact ? exact->to_double() : HUGE_VAL;
  } else if (error != std::errc() || end != number.data() + number.size()) {
    refuse_number(what);
  }
  if (!std::isfinite(value)) refuse_number(what);
  return value;
}

}  // namespace

std::string number_refusal_text(std::string_view field) { return "Nederīga skaitliska " + std::string(field) + "."; }

Decimal decimal_from_double(double value) { return shortest_decimal_of(value); }

Decimal dec(const json::Json& value, std::string_view field) {
  std::optional<Decimal> number;
  switch (value.type()) {
    case json::Json::value_t::null:
    case json::Json::value_t::discarded:
      return Decimal();
    case json::Json::value_t::string:
      number = parse_amount_text(value.get_ref<const std::string&>());
      break;
    case json::Json::value_t::number_integer:
      return Decimal::from_int(value.get<std::int64_t>());
    case json::Json::value_t::number_unsigned:
      return Decimal::from_parts(false, value.get<std::uint64_t>(), 0);
    case json::Json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) fail_number(field);
      return shortest_decimal_of(value.get<double>());
    default:
      fail_number(field);  // booleans, arrays, objects
  }
  if (!number || !number->is_finite()) fail_number(field);
  return *number;
}

double stored_number(const json::Json& value, std::string_view what) {
  switch (value.type()) {
    case json::Json::value_t::number_integer:
      return static_cast<double>(value.get<std::int64_t>());
    case json::Json::value_t::number_unsigned:
      return static_cast<double>(value.get<std::uint64_t>());
    case json::Json::value_t::number_float:
      return value.get<double>();
    case json::Json::value_t::boolean:
      return value.get<bool>() ? 1.0 : 0.0;
    case json::Json::value_t::string:
      return text_to_double(value.get_ref<const std::string&>(), what);
    default:
      refuse_number(what);
  }
}

double catalog_price(const json::Json& value, std::string_view key) {
  auto refuse = [&] { throw invalid_input("Laukā \"" + std::string(key) + "\" jābūt skaitlim."); };
  if (!value.is_string() && !value.is_number()) refuse();
  std::string text = value_text(value);
  std::replace(text.begin(), text.end(), ',', '.');
  auto number = Decimal::parse(text::strip(text));
  if (!number || !number->is_finite()) refuse();
  double result = number->to_double();
  if (!std::isfinite(result)) refuse();
  return result;
}

std::string setting_text(const json::Json& value) {
  if (value.is_null()) return "0";
  // Booleans read as "True"/"False" and arrays as their JSON text: neither parses.
  std::string raw = value_text(value);
  std::replace(raw.begin(), raw.end(), ',', '.');
  for (auto pos = raw.find("\xE2\x82\xAC"); pos != std::string::npos; pos = raw.find("\xE2\x82\xAC", pos)) {
    raw.erase(pos, 3);
  }
  // Not-a-number and infinity would make every later calculation with the
  // rate fail, so they count as unreadable too. A number of more digits than
  // any calculation takes is kept as written: a calculation then refuses it
  // in words, instead of the setting silently becoming 0.
  return Decimal::finite_text(text::strip(raw)).value_or("0");
}

}  // namespace korvo::core
