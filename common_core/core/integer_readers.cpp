// Whole numbers from texts and JSON values.
#include "common_core/core/integer_readers.hpp"

#include <cmath>
#include <limits>

#include "common_core/core/text.hpp"

namespace korvo::core {

std::optional<std::int64_t> WholeNumber::to_int64() const {
  constexpr std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative range reaches one further than the positive: magnitude 9223372036854775808 passes
  // with a minus sign and gives nullopt without one.
  if (beyond_64_bits || magnitude > largest + (negative ? 1 : 0)) return std::nullopt;
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // Through unsigned arithmetic, so that -2^63 keeps its magnitude.
  return static_cast<std::int64_t>(0 - magnitude);
}

std::optional<WholeNumber> read_whole_number(std::string_view text, WholeNumberSyntax syntax) {
  WholeNumber number;
  if (syntax.sign && !text.empty() && (text.front() == '+' || text.front() == '-')) {
    number.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Digits at both ends refuse "", "+", "_1" and "1_". They also keep text[i - 1] below in bounds,
  // since an underscore can't stand at index 0.
  if (text.empty() || !text::is_ascii_digit(text.front()) || !text::is_ascii_digit(text.back())) return std::nullopt;
  constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '_' && syntax.underscores && text[i - 1] != '_') continue;
    if (!text::is_ascii_digit(ch)) return std::nullopt;
    auto digit = static_cast<std::uint64_t>(ch - '0');
    // Tested before multiplying, because unsigned overflow would wrap silently. With magnitude
    // 1844674407370955161, a next digit 5 still fits (2^64 - 1) but 6 saturates. The loop then
    // runs on, so a bad character later in an overlong number still gives nullopt.
    if (number.magnitude > (largest - digit) / 10) {
      number.beyond_64_bits = true;
      number.magnitude = largest;
    } else if (!number.beyond_64_bits) {
      number.magnitude = number.magnitude * 10 + digit;
    }
  }
  // "-0" comes out non-negative, so zero has one form.
  if (number.magnitude == 0 && !number.beyond_64_bits) number.negative = false;
  return number;
}

std::optional<WholeNumber> whole_number_of(const json::Json& value, WholeNumberSyntax syntax) {
  switch (value.type()) {
    case json::Json::value_t::boolean:
      return WholeNumber{false, value.get<bool>() ? 1u : 0u, false};
    case json::Json::value_t::number_integer: {
      std::int64_t number = value.get<std::int64_t>();
      // Negated as unsigned: -2^63 has no positive int64_t counterpart, and negating it signed
      // would overflow.
      auto magnitude = number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
      return WholeNumber{number < 0, magnitude, false};
    }
    case json::Json::value_t::number_unsigned:
      return WholeNumber{false, value.get<std::uint64_t>(), false};
    case json::Json::value_t::number_float: {
      double cut = std::trunc(value.get<double>());
      // trunc passes NaN and infinities through, so this one test refuses them all.
      if (!std::isfinite(cut)) return std::nullopt;
      double magnitude = std::fabs(cut);
      // 2^64 is exactly representable: every smaller magnitude converts.
      if (magnitude >= 18446744073709551616.0) {
        return WholeNumber{cut < 0, std::numeric_limits<std::uint64_t>::max(), true};
      }
      // -2.7 gives negative 2, while -0.5 cuts to -0.0 and gives a non-negative 0, as the text
      // "-0" does.
      return WholeNumber{cut < 0 && magnitude != 0, static_cast<std::uint64_t>(magnitude), false};
    }
    case json::Json::value_t::string:
      return read_whole_number(text::strip(value.get_ref<const std::string&>()), syntax);
    default:
      return std::nullopt;
  }
}

}  // namespace korvo::core
