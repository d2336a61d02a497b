// Reading request-body members as text, whole numbers and prices.
#include "korvo/server/api/catalog/request_values.hpp"

#include <cmath>
#include <limits>

#include "common_core/core/decimal.hpp"
#include "common_core/core/error.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/text.hpp"

namespace korvo::api::values {
namespace {

// Converts members of a JSON request body into trimmed text and 64-bit integers, and refuses a
// value that does not fit with an Error naming the field. Lookup and conversion are separate
// steps: member gives a null pointer for an absent key, but a key holding JSON null gives a
// pointer to that null, which trimmed_text and to_integer refuse. to_integer chooses a reader by
// JSON type, and the range is tested before a value is narrowed or a digit is added, so that
// nothing wraps or overflows.
[[noreturn]] void fail_integer(std::string_view key) {
  throw Error("Laukā \"" + std::string(key) + "\" jābūt veselam skaitlim.");
}

// Optional sign and ASCII digits, within 64 bits.
std::int64_t integer_from_text(std::string_view raw, std::string_view key) {
  std::string text = korvo::text::strip(raw);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) fail_integer(key);
  // Accumulated as a negative number so that the smallest value fits too.
  std::int64_t value = 0;
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  for (char ch : digits) {
    if (ch < '0' || ch > '9') fail_integer(key);
    int digit = ch - '0';
    // Tests whether value * 10 - digit would drop below the lowest value, before computing it. The
    // division rounds towards zero, which is the exact bound: at -922337203685477580 a further 8
    // is accepted and gives the lowest value, while a 9 is refused.
    if (value < (lowest + digit) / 10) fail_integer(key);
    value = value * 10 - digit;
  }
  if (!negative) {
    // The lowest value has no positive counterpart, so "9223372036854775808" fails here although
    // the same digits after a minus are accepted.
    if (value == lowest) fail_integer(key);
    value = -value;
  }
  return value;
}

std::int64_t integer_from_double(double number, std::string_view key) {
  // The fraction is cut towards zero: 2.9 gives 2 and -2.9 gives -2. The range test is written as
  // a negated "inside" so that NaN, which fails both comparisons, is refused as well.
  double cut = std::trunc(number);
  // 2^63 is exactly representable; everything in [-2^63, 2^63) fits.
  if (!(cut >= -9223372036854775808.0 && cut < 9223372036854775808.0)) fail_integer(key);
  return static_cast<std::int64_t>(cut);
}

}  // namespace

// The pointer refers into `body` and is valid only while that object lives unchanged.
const Json* member(const Json& body, std::string_view key) {
  if (!body.is_object()) throw Error("Pieprasījuma saturam jābūt JSON objektam.");
  auto found = body.find(key);
  return found == body.end() ? nullptr : &*found;
}

std::string trimmed_text(const Json& value, std::string_view key) {
  if (!value.is_string()) throw Error("Laukā \"" + std::string(key) + "\" jābūt tekstam.");
  return korvo::text::strip(value.get_ref<const std::string&>());
}

std::string member_text(const Json& body, std::string_view key, std::string_view fallback) {
  const Json* value = member(body, key);
  // The fallback stands in for an absent key only; a present null or number throws in
  // trimmed_text.
  if (!value) return korvo::text::strip(fallback);
  return trimmed_text(*value, key);
}

std::int64_t to_integer(const Json& value, std::string_view key) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      // An unsigned value can reach 2^64 - 1; above 2^63 - 1 the cast would turn it negative.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail_integer(key);
      return static_cast<std::int64_t>(number);
    }
    case Json::value_t::number_float:
      return integer_from_double(value.get<double>(), key);
    case Json::value_t::string:
      return integer_from_text(value.get_ref<const std::string&>(), key);
    // Null, arrays and objects end here.
    default:
      fail_integer(key);
  }
}

std::int64_t to_integer_or_zero(const Json& value, std::string_view key) {
  // Tested before the type is looked at, so a falsy value gives 0 even where to_integer would
  // throw.
  if (!core::is_truthy(value)) return 0;
  return to_integer(value, key);
}

}  // namespace korvo::api::values
