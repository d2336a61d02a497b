// The decimal type: exact parsing, the four operations rounded in the fixed
// context, comparison, quantize, and conversion to text and to double. The
// rules follow the General Decimal Arithmetic, so results agree digit for
// digit with other implementations of it (Python's decimal module among them).
//
// Each operation has two ways: on 128-bit machine integers when the
// operands and the intermediate values fit (every money computation does),
// and on cpp_int for everything else. Both give the same digits.
#include "common_core/core/decimal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <utility>

namespace korvo::core {
namespace {

using Coefficient = Decimal::Coefficient;
__extension__ using Wide = unsigned __int128;

// Parsed exponents are held within this bound; anything this large overflows
// or underflows in the first operation either way.
constexpr std::int64_t kExponentLimit = 100'000'000'000'000'000;  // 1e17
// How far a written exponent is read: beyond it, every digit is ignored.
constexpr std::int64_t kExponentReadLimit = 1'000'000'000'000'000'000;  // 1e18

const Coefficient& small_power_of_ten(std::size_t n) {
  static const std::array<Coefficient, 80> table = [] {
    std::array<Coefficient, 80> powers;
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
  }();
  return table[n];
}

Coefficient power_of_ten(std::int64_t n) {
  if (n < 80) return small_power_of_ten(static_cast<std::size_t>(n));
  return boost::multiprecision::pow(Coefficient(10), static_cast<unsigned>(n));
}

static_assert(sizeof(boost::multiprecision::limb_type) == 8, "the wide path reads 64-bit limbs");

// 10^0 .. 10^38: every power of ten below 2^128.
constexpr std::size_t kWideDigits = 38;
constexpr std::array<Wide, kWideDigits + 1> kWidePowers = [] {
  std::array<Wide, kWideDigits + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

bool fits_wide(const Coefficient& value) { return value.backend().size() <= 2; }

// The value of a coefficient for which fits_wide holds.
Wide to_wide(const Coefficient& value) {
  const auto* limbs = value.backend().limbs();
  Wide wide = limbs[0];
  if (value.backend().size() == 2) wide |= static_cast<Wide>(limbs[1]) << 64;
  return wide;
}

Coefficient from_wide(Wide value) {
  auto high = static_cast<std::uint64_t>(value >> 64);
  Coefficient result(static_cast<std::uint64_t>(value));
  if (high != 0) result |= Coefficient(high) << 64;
  return result;
}

// Number of decimal digits of a wide value; 1 for zero.
std::int64_t wide_digit_count(Wide value) {
  if (value == 0) return 1;
  auto high = static_cast<std::uint64_t>(value >> 64);
  int bits = high != 0 ? 128 - __builtin_clzll(high) : 64 - __builtin_clzll(static_cast<std::uint64_t>(value));
  // floor(bits * log10(2)) is the digit count of 2^(bits-1) minus one, or
  // one less; one comparison settles which.
  auto guess = static_cast<std::size_t>(bits * 1233 >> 12);
  return static_cast<std::int64_t>(guess) + (value >= kWidePowers[guess] ? 1 : 0);
}

// Number of decimal digits of a coefficient; 1 for zero.
std::int64_t big_digit_count(const Coefficient& value) {
  if (fits_wide(value)) return wide_digit_count(to_wide(value));
  if (value < small_power_of_ten(79)) {
    std::size_t low = 39;  // more than two limbs means at least 39 digits
    std::size_t high = 79;
    // Smallest n with value < 10^n.
    while (low < high) {
      std::size_t middle = (low + high) / 2;
      if (value < small_power_of_ten(middle)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return static_cast<std::int64_t>(low);
  }
  return static_cast<std::int64_t>(value.str().size());
}

// value * 10^n for n >= 0, when the product fits in 128 bits.
std::optional<Wide> wide_times_power_of_ten(Wide value, std::int64_t n) {
  if (value == 0) return Wide{0};
  if (n > static_cast<std::int64_t>(kWideDigits)) return std::nullopt;
  Wide power = kWidePowers[static_cast<std::size_t>(n)];
  if (value > ~Wide{0} / power) return std::nullopt;
  return value * power;
}

// value * 10^n for n >= 0.
Coefficient times_power_of_ten(const Coefficient& value, std::int64_t n) {
  if (n == 0) return value;
  if (fits_wide(value)) {
    if (std::optional<Wide> product = wide_times_power_of_ten(to_wide(value), n)) return from_wide(*product);
  }
  if (n < 80) return value * small_power_of_ten(static_cast<std::size_t>(n));
  return value * power_of_ten(n);
}

// The decimal digits of a wide value.
std::string wide_digits(Wide value) {
  char buffer[40];  // 2^128 has 39 digits
  char* end = buffer + sizeof buffer;
  char* start = end;
  if (value <= std::numeric_limits<std::uint64_t>::max()) {
    return {buffer, std::to_chars(buffer, end, static_cast<std::uint64_t>(value)).ptr};
  }
  while (value != 0) {
    *--start = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  }
  return {start, end};
}

[[noreturn]] void fail_invalid() { throw ArithmeticError("Nederīga aritmētiska darbība."); }
[[noreturn]] void fail_overflow() { throw ArithmeticError("Skaitlis pārsniedz pieļaujamo eksponentu."); }
[[noreturn]] void fail_division_by_zero() { throw ArithmeticError("Dalīšana ar nulli."); }

// What the dropped digits of a rounding come to: their sign against half a
// unit of the last kept digit, and whether they are all zero.
struct DroppedPart {
  int against_half;
  bool zero;
};

// Whether a kept value goes one up, by `rounding`, for a value of the given sign.
bool rounds_up(DroppedPart dropped, bool kept_odd, Decimal::Rounding rounding, bool negative) {
  switch (rounding) {
    case Decimal::Rounding::half_even:
      return dropped.against_half > 0 || (dropped.against_half == 0 && kept_odd);
    case Decimal::Rounding::half_up:
      return dropped.against_half >= 0;
    case Decimal::Rounding::ceiling:
      return !dropped.zero && !negative;
  }
  return false;
}

// Drops the `drop` lowest digits of `value` (drop >= 1) and rounds the rest
// by `rounding`, for a value of the given sign.
Wide round_off_wide(Wide value, std::int64_t drop, Decimal::Rounding rounding, bool negative) {
  if (drop > static_cast<std::int64_t>(kWideDigits) || drop > wide_digit_count(value)) {
    // Everything goes; the remainder is below half a unit.
    return rounds_up({-1, value == 0}, false, rounding, negative) ? 1 : 0;
  }
  Wide divisor = kWidePowers[static_cast<std::size_t>(drop)];
  Wide kept = 0;
  Wide remainder = 0;
  constexpr Wide kWordMax = std::numeric_limits<std::uint64_t>::max();
  if (value <= kWordMax && divisor <= kWordMax) {
    // One machine division instead of the library's 128-bit one.
    auto word = static_cast<std::uint64_t>(value);
    auto word_divisor = static_cast<std::uint64_t>(divisor);
    kept = word / word_divisor;
    remainder = word % word_divisor;
  } else {
    kept = value / divisor;
    remainder = value % divisor;
  }
  Wide half = divisor >> 1;
  DroppedPart dropped{remainder < half ? -1 : (remainder == half ? 0 : 1), remainder == 0};
  return kept + (rounds_up(dropped, (kept & 1) != 0, rounding, negative) ? 1 : 0);
}

// The same on cpp_int, for any size.
Coefficient round_off(const Coefficient& value, std::int64_t drop, Decimal::Rounding rounding, bool negative) {
  if (fits_wide(value)) return from_wide(round_off_wide(to_wide(value), drop, rounding, negative));
  Coefficient kept;
  DroppedPart dropped{};
  if (drop > big_digit_count(value)) {
    // Everything goes; the remainder is below half a unit.
    kept = 0;
    dropped = {-1, value.is_zero()};
  } else {
    Coefficient divisor = power_of_ten(drop);
    Coefficient remainder;
    boost::multiprecision::divide_qr(value, divisor, kept, remainder);
    Coefficient half = divisor / 2;
    dropped = {remainder < half ? -1 : (remainder == half ? 0 : 1), remainder.is_zero()};
  }
  if (rounds_up(dropped, bit_test(kept, 0), rounding, negative)) ++kept;
  return kept;
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != lower_word[i]) return false;
  }
  return true;
}

// The digits of a coefficient: a run that may stand in two parts (the
// integer and the fraction part of a number), leading zeros removed.
struct DigitRun {
  std::string_view first;
  std::string_view second;

  std::size_t size() const { return first.size() + second.size(); }
};

// The value of a run of at most kWideDigits digits.
Wide wide_of_digits(DigitRun digits) {
  Wide value = 0;
  for (std::string_view part : {digits.first, digits.second}) {
    for (char ch : part) value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  return value;
}

// The value of a run of more digits (cpp_int reads decimal text in
// quadratic time, so callers bound the length before).
Coefficient big_of_digits(DigitRun digits) {
  std::string text;
  text.reserve(digits.size());
  text.append(digits.first);
  text.append(digits.second);
  return Coefficient(text);
}

// The quotient digits of a division: dividend * 10^shift / divisor (or
// dividend / (divisor * 10^-shift) for a negative shift). When the division
// is inexact, a last digit of 0 or 5 is nudged to make it sticky; when it is
// exact, trailing zeros are dropped while `exponent` is below `ideal_exponent`.
template <typename Integer>
Integer finish_quotient(Integer quotient, bool exact, std::int64_t& exponent, std::int64_t ideal_exponent) {
  if (!exact) {
    if (quotient % 5 == 0) ++quotient;
  } else {
    while (exponent < ideal_exponent && quotient % 10 == 0) {
      quotient /= 10;
      ++exponent;
    }
  }
  return quotient;
}

// The quotient on 128-bit integers, or nullopt when the scaled operands do
// not fit.
std::optional<Wide> divide_wide(Wide dividend, Wide divisor, std::int64_t shift, std::int64_t& exponent,
                                std::int64_t ideal_exponent) {
  Wide numerator = dividend;
  Wide denominator = divisor;
  if (shift >= 0) {
    std::optional<Wide> scaled = wide_times_power_of_ten(dividend, shift);
    if (!scaled) return std::nullopt;
    numerator = *scaled;
  } else {
    std::optional<Wide> scaled = wide_times_power_of_ten(divisor, -shift);
    if (!scaled) return std::nullopt;
    denominator = *scaled;
  }
  Wide quotient = numerator / denominator;
  bool exact = numerator % denominator == 0;
  return finish_quotient(quotient, exact, exponent, ideal_exponent);
}

// The same quotient on cpp_int, for any size.
Coefficient divide_big(const Coefficient& dividend, const Coefficient& divisor, std::int64_t shift,
                       std::int64_t& exponent, std::int64_t ideal_exponent) {
  Coefficient quotient;
  Coefficient remainder;
  if (shift >= 0) {
    boost::multiprecision::divide_qr(times_power_of_ten(dividend, shift), divisor, quotient, remainder);
  } else {
    boost::multiprecision::divide_qr(dividend, times_power_of_ten(divisor, -shift), quotient, remainder);
  }
  return finish_quotient(std::move(quotient), remainder.is_zero(), exponent, ideal_exponent);
}

// A finite value with a 128-bit coefficient.
struct WideNumber {
  bool negative;
  Wide coefficient;
  std::int64_t exponent;
};

// first + second for nonzero operands, when neither is small enough to count
// only as a sticky digit and the aligned values fit with room for the sum;
// nullopt otherwise (the general path then does the work).
std::optional<WideNumber> add_wide(const WideNumber& first, const WideNumber& second) {
  constexpr Wide kLimit = Wide{1} << 126;  // two values below it add up within 128 bits
  if (first.exponent == second.exponent) {
    // Amounts of one scale, the usual case: nothing to align.
    if (first.negative == second.negative) {
      if (first.coefficient >= kLimit || second.coefficient >= kLimit) return std::nullopt;
      return WideNumber{first.negative, first.coefficient + second.coefficient, first.exponent};
    }
    if (first.coefficient == second.coefficient) return WideNumber{false, 0, first.exponent};
    if (first.coefficient > second.coefficient) {
      return WideNumber{first.negative, first.coefficient - second.coefficient, first.exponent};
    }
    return WideNumber{second.negative, second.coefficient - first.coefficient, first.exponent};
  }
  const WideNumber& high = first.exponent < second.exponent ? second : first;
  const WideNumber& low = first.exponent < second.exponent ? first : second;
  std::int64_t floor_exponent =
      high.exponent + std::min<std::int64_t>(-1, wide_digit_count(high.coefficient) - Decimal::kPrecision - 2);
  if (wide_digit_count(low.coefficient) + low.exponent - 1 < floor_exponent) return std::nullopt;
  std::int64_t shift = high.exponent - low.exponent;
  if (shift > static_cast<std::int64_t>(kWideDigits)) return std::nullopt;
  Wide power = kWidePowers[static_cast<std::size_t>(shift)];
  if (low.coefficient >= kLimit || high.coefficient >= kLimit / power) return std::nullopt;

  Wide first_value = &high == &first ? first.coefficient * power : first.coefficient;
  Wide second_value = &high == &second ? second.coefficient * power : second.coefficient;
  if (first.negative == second.negative) return WideNumber{first.negative, first_value + second_value, low.exponent};
  if (first_value == second_value) return WideNumber{false, 0, low.exponent};
  if (first_value > second_value) return WideNumber{first.negative, first_value - second_value, low.exponent};
  return WideNumber{second.negative, second_value - first_value, low.exponent};
}

// The sum of two nonzero operands on cpp_int, before rounding: both brought
// to one exponent, where an operand far below the precision of the other
// only matters as a sticky digit, so it is replaced by one.
struct BigNumber {
  bool negative;
  Coefficient coefficient;
  std::int64_t exponent;
};

BigNumber add_big(BigNumber first, BigNumber second) {
  BigNumber& high = first.exponent < second.exponent ? second : first;
  BigNumber& low = first.exponent < second.exponent ? first : second;
  std::int64_t floor_exponent =
      high.exponent + std::min<std::int64_t>(-1, big_digit_count(high.coefficient) - Decimal::kPrecision - 2);
  if (big_digit_count(low.coefficient) + low.exponent - 1 < floor_exponent) {
    low.coefficient = 1;
    low.exponent = floor_exponent;
  }
  high.coefficient = times_power_of_ten(high.coefficient, high.exponent - low.exponent);
  high.exponent = low.exponent;

  if (first.negative == second.negative) {
    return {first.negative, first.coefficient + second.coefficient, first.exponent};
  }
  if (first.coefficient == second.coefficient) return {false, Coefficient(0), first.exponent};
  if (first.coefficient > second.coefficient) {
    return {first.negative, first.coefficient - second.coefficient, first.exponent};
  }
  return {second.negative, second.coefficient - first.coefficient, first.exponent};
}

}  // namespace

Decimal::Decimal() = default;

Decimal::Decimal(bool negative, Wide coefficient, std::int64_t exponent, Kind kind)
    : negative_(negative), kind_(kind), exponent_(exponent), wide_(coefficient) {}

Decimal::Decimal(bool negative, Coefficient coefficient, std::int64_t exponent, Kind kind)
    : negative_(negative), kind_(kind), exponent_(exponent) {
  if (fits_wide(coefficient)) {
    wide_ = to_wide(coefficient);
  } else {
    big_ = std::make_shared<const Coefficient>(std::move(coefficient));
  }
}

Decimal::Coefficient Decimal::coefficient() const { return big_ ? *big_ : from_wide(wide_); }

std::int64_t Decimal::digit_count() const { return big_ ? big_digit_count(*big_) : wide_digit_count(wide_); }

std::string Decimal::coefficient_digits() const { return big_ ? big_->str() : wide_digits(wide_); }

Decimal Decimal::nan_result() const {
  if (big_) return Decimal(negative_, *big_ % small_power_of_ten(kPrecision), 0, Kind::quiet_nan);
  Wide payload = wide_;
  if (wide_digit_count(payload) > kPrecision) payload %= kWidePowers[kPrecision];
  return Decimal(negative_, payload, 0, Kind::quiet_nan);
}

Decimal Decimal::from_int(long long value) {
  bool negative = value < 0;
  // Through unsigned, so that the smallest long long keeps its magnitude.
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  return Decimal(negative, Wide{magnitude}, 0);
}

Decimal Decimal::from_parts(bool negative, std::uint64_t coefficient, std::int64_t exponent) {
  return Decimal(negative, Wide{coefficient}, exponent);
}

namespace {

// A number text as the decimal syntax reads it, before any bound on its
// digits: the coefficient's digits without leading zeros (empty for zero),
// which may stand in the integer part and run on into the fraction.
struct ScannedNumber {
  bool negative = false;
  DigitRun digits;
  std::int64_t exponent = 0;
  enum class Kind { finite, quiet_nan, signaling_nan, infinity } kind = Kind::finite;
};

std::string_view without_leading_zeros(std::string_view digits) {
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  return digits;
}

std::optional<ScannedNumber> scan_number(std::string_view text) {
  ScannedNumber number;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    number.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;

  if (!is_digit(text.front()) && text.front() != '.') {
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
      number.kind = ScannedNumber::Kind::infinity;
      return number;
    }
    number.kind = ScannedNumber::Kind::quiet_nan;
    if (text.front() == 's' || text.front() == 'S') {
      number.kind = ScannedNumber::Kind::signaling_nan;
      text.remove_prefix(1);
    }
    if (text.size() < 3 || !equals_ignoring_case(text.substr(0, 3), "nan")) return std::nullopt;
    std::string_view payload = text.substr(3);
    if (!std::all_of(payload.begin(), payload.end(), is_digit)) return std::nullopt;
    number.digits = {without_leading_zeros(payload), {}};
    return number;
  }

  std::size_t pos = 0;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  std::string_view integer_part = text.substr(0, pos);
  std::string_view fraction_part;
  if (pos < text.size() && text[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    fraction_part = text.substr(start, pos - start);
  }
  if (integer_part.empty() && fraction_part.empty()) return std::nullopt;

  std::int64_t exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool exponent_negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exponent_negative = text[pos] == '-';
      ++pos;
    }
    std::size_t start = pos;
    // Read far past the limit (digits beyond 10^18 change nothing), so that
    // the fraction digits are taken off the written exponent before the
    // limit applies: a number prints back to the same value.
    while (pos < text.size() && is_digit(text[pos])) {
      if (exponent < kExponentReadLimit / 10) exponent = exponent * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (pos != text.size()) return std::nullopt;

  exponent -= static_cast<std::int64_t>(fraction_part.size());
  number.exponent = std::clamp(exponent, -kExponentLimit, kExponentLimit);
  integer_part = without_leading_zeros(integer_part);
  if (integer_part.empty()) fraction_part = without_leading_zeros(fraction_part);
  number.digits = {integer_part, fraction_part};
  return number;
}

// The to-scientific-string form of a finite value from its coefficient's
// digits ("0" for zero) and its exponent.
std::string finite_sci_string(bool negative, std::string_view digits, std::int64_t exponent) {
  std::string sign = negative ? "-" : "";
  auto length = static_cast<std::int64_t>(digits.size());
  std::int64_t left_digits = exponent + length;
  std::int64_t dot_place = (exponent <= 0 && left_digits > -6) ? left_digits : 1;

  std::string integer_part;
  std::string fraction_part;
  if (dot_place <= 0) {
    integer_part = "0";
    fraction_part = "." + std::string(static_cast<std::size_t>(-dot_place), '0') + std::string(digits);
  } else if (dot_place >= length) {
    integer_part = std::string(digits) + std::string(static_cast<std::size_t>(dot_place - length), '0');
  } else {
    integer_part = digits.substr(0, static_cast<std::size_t>(dot_place));
    fraction_part = "." + std::string(digits.substr(static_cast<std::size_t>(dot_place)));
  }
  std::string exponent_part;
  if (left_digits != dot_place) {
    std::int64_t shown = left_digits - dot_place;
    exponent_part = std::string("E") + (shown < 0 ? "-" : "+") + std::to_string(shown < 0 ? -shown : shown);
  }
  return sign + integer_part + fraction_part + exponent_part;
}

}  // namespace

std::optional<Decimal> Decimal::parse(std::string_view text) {
  std::optional<ScannedNumber> number = scan_number(text);
  if (!number || number->digits.size() > kMaxDigits) return std::nullopt;
  Kind kind = number->kind == ScannedNumber::Kind::finite          ? Kind::finite
              : number->kind == ScannedNumber::Kind::quiet_nan     ? Kind::quiet_nan
              : number->kind == ScannedNumber::Kind::signaling_nan ? Kind::signaling_nan
                                                                   : Kind::infinity;
  if (kind == Kind::infinity) return Decimal(number->negative, Wide{0}, 0, kind);
  if (number->digits.size() <= kWideDigits) {
    return Decimal(number->negative, wide_of_digits(number->digits), number->exponent, kind);
  }
  return Decimal(number->negative, big_of_digits(number->digits), number->exponent, kind);
}

std::optional<std::string> Decimal::finite_text(std::string_view text) {
  std::optional<ScannedNumber> number = scan_number(text);
  if (!number || number->kind != ScannedNumber::Kind::finite) return std::nullopt;
  std::string digits;
  digits.reserve(number->digits.size());
  digits.append(number->digits.first).append(number->digits.second);
  if (digits.empty()) digits = "0";
  return finite_sci_string(number->negative, digits, number->exponent);
}

std::string Decimal::to_sci_string() const {
  std::string sign = negative_ ? "-" : "";
  switch (kind_) {
    case Kind::infinity:
      return sign + "Infinity";
    case Kind::quiet_nan:
      return sign + "NaN" + (!big_ && wide_ == 0 ? "" : coefficient_digits());
    case Kind::signaling_nan:
      return sign + "sNaN" + (!big_ && wide_ == 0 ? "" : coefficient_digits());
    case Kind::finite:
      break;
  }
  return finite_sci_string(negative_, coefficient_digits(), exponent_);
}

Decimal Decimal::fix(bool negative, Wide coefficient, std::int64_t exponent) {
  if (coefficient == 0) return Decimal(negative, Wide{0}, std::clamp(exponent, kEtiny, kEmax));
  constexpr std::int64_t etop = kEmax - kPrecision + 1;
  std::int64_t exponent_min = wide_digit_count(coefficient) + exponent - kPrecision;
  if (exponent_min > etop) fail_overflow();
  exponent_min = std::max(exponent_min, kEtiny);
  if (exponent >= exponent_min) return Decimal(negative, coefficient, exponent);

  Wide kept = round_off_wide(coefficient, exponent_min - exponent, Rounding::half_even, negative);
  if (kept == kWidePowers[kPrecision]) {
    kept /= 10;
    ++exponent_min;
    if (exponent_min > etop) fail_overflow();
  }
  return Decimal(negative, kept, exponent_min);
}

Decimal Decimal::fix(bool negative, const Coefficient& coefficient, std::int64_t exponent) {
  if (fits_wide(coefficient)) return fix(negative, to_wide(coefficient), exponent);
  constexpr std::int64_t etop = kEmax - kPrecision + 1;
  std::int64_t exponent_min = big_digit_count(coefficient) + exponent - kPrecision;
  if (exponent_min > etop) fail_overflow();
  // More than 38 digits: the result always drops some of them.
  exponent_min = std::max(exponent_min, kEtiny);
  Coefficient kept = round_off(coefficient, exponent_min - exponent, Rounding::half_even, negative);
  if (kept == small_power_of_ten(kPrecision)) {
    kept /= 10;
    ++exponent_min;
    if (exponent_min > etop) fail_overflow();
  }
  return Decimal(negative, std::move(kept), exponent_min);
}

Decimal Decimal::add(const Decimal& a, const Decimal& b, bool negate_b) {
  if (a.is_signaling_nan() || b.is_signaling_nan()) fail_invalid();
  if (a.kind_ == Kind::quiet_nan) return a.nan_result();
  if (b.kind_ == Kind::quiet_nan) return b.nan_result();

  bool b_negative = b.negative_ != negate_b;
  if (a.is_infinite()) {
    if (b.is_infinite() && a.negative_ != b_negative) fail_invalid();
    return Decimal(a.negative_, Wide{0}, 0, Kind::infinity);
  }
  if (b.is_infinite()) return Decimal(b_negative, Wide{0}, 0, Kind::infinity);

  std::int64_t exponent = std::min(a.exponent_, b.exponent_);
  if (a.is_zero() && b.is_zero()) return fix(a.negative_ && b_negative, Wide{0}, exponent);
  if (a.is_zero() || b.is_zero()) {
    const Decimal& other = a.is_zero() ? b : a;
    bool other_negative = a.is_zero() ? b_negative : a.negative_;
    exponent = std::max(exponent, other.exponent_ - kPrecision - 1);
    std::int64_t shift = other.exponent_ - exponent;
    if (!other.big_) {
      if (std::optional<Wide> aligned = wide_times_power_of_ten(other.wide_, shift)) {
        return fix(other_negative, *aligned, exponent);
      }
    }
    return fix(other_negative, times_power_of_ten(other.coefficient(), shift), exponent);
  }

  if (!a.big_ && !b.big_) {
    if (std::optional<WideNumber> sum =
            add_wide({a.negative_, a.wide_, a.exponent_}, {b_negative, b.wide_, b.exponent_})) {
      return fix(sum->negative, sum->coefficient, sum->exponent);
    }
  }
  BigNumber sum = add_big({a.negative_, a.coefficient(), a.exponent_}, {b_negative, b.coefficient(), b.exponent_});
  if (sum.coefficient.is_zero()) return fix(false, Wide{0}, exponent);
  return fix(sum.negative, sum.coefficient, sum.exponent);
}

Decimal operator+(const Decimal& a, const Decimal& b) { return Decimal::add(a, b, false); }

Decimal operator-(const Decimal& a, const Decimal& b) { return Decimal::add(a, b, true); }

Decimal operator*(const Decimal& a, const Decimal& b) {
  using Kind = Decimal::Kind;
  if (a.is_signaling_nan() || b.is_signaling_nan()) fail_invalid();
  if (a.kind_ == Kind::quiet_nan) return a.nan_result();
  if (b.kind_ == Kind::quiet_nan) return b.nan_result();
  bool negative = a.negative_ != b.negative_;
  if (a.is_infinite() || b.is_infinite()) {
    if (a.is_zero() || b.is_zero()) fail_invalid();
    return Decimal(negative, Wide{0}, 0, Kind::infinity);
  }
  std::int64_t exponent = a.exponent_ + b.exponent_;
  if (!a.big_ && !b.big_) {
    Wide product = 0;
    if (!__builtin_mul_overflow(a.wide_, b.wide_, &product)) return Decimal::fix(negative, product, exponent);
  }
  return Decimal::fix(negative, a.coefficient() * b.coefficient(), exponent);
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  using Kind = Decimal::Kind;
  if (a.is_signaling_nan() || b.is_signaling_nan()) fail_invalid();
  if (a.kind_ == Kind::quiet_nan) return a.nan_result();
  if (b.kind_ == Kind::quiet_nan) return b.nan_result();
  bool negative = a.negative_ != b.negative_;
  if (a.is_infinite()) {
    if (b.is_infinite()) fail_invalid();
    return Decimal(negative, Decimal::Wide{0}, 0, Kind::infinity);
  }
  if (b.is_infinite()) return Decimal(negative, Decimal::Wide{0}, Decimal::kEtiny);
  if (b.is_zero()) {
    if (a.is_zero()) fail_invalid();
    fail_division_by_zero();
  }
  if (a.is_zero()) return Decimal::fix(negative, Decimal::Wide{0}, a.exponent_ - b.exponent_);

  // Enough quotient digits for the precision plus one, with a sticky last
  // digit when the division is inexact; an exact quotient is brought as
  // close to the ideal exponent as its trailing zeros allow.
  std::int64_t shift = b.digit_count() - a.digit_count() + Decimal::kPrecision + 1;
  std::int64_t exponent = a.exponent_ - b.exponent_ - shift;
  std::int64_t ideal_exponent = a.exponent_ - b.exponent_;
  if (!a.big_ && !b.big_) {
    if (std::optional<Wide> quotient = divide_wide(a.wide_, b.wide_, shift, exponent, ideal_exponent)) {
      return Decimal::fix(negative, *quotient, exponent);
    }
  }
  Decimal::Coefficient quotient = divide_big(a.coefficient(), b.coefficient(), shift, exponent, ideal_exponent);
  return Decimal::fix(negative, quotient, exponent);
}

Decimal Decimal::operator-() const {
  if (is_signaling_nan()) fail_invalid();
  if (kind_ == Kind::quiet_nan) return nan_result();
  if (is_infinite()) return Decimal(!negative_, Wide{0}, 0, Kind::infinity);
  if (big_) return fix(!negative_, *big_, exponent_);
  return fix(is_zero() ? false : !negative_, wide_, exponent_);
}

int compare(const Decimal& a, const Decimal& b) {
  if (a.is_nan() || b.is_nan()) fail_invalid();
  auto infinity_rank = [](const Decimal& value) { return value.is_infinite() ? (value.negative_ ? -1 : 1) : 0; };
  if (a.is_infinite() || b.is_infinite()) {
    int rank_a = infinity_rank(a);
    int rank_b = infinity_rank(b);
    return rank_a == rank_b ? 0 : (rank_a < rank_b ? -1 : 1);
  }
  if (a.is_zero()) {
    if (b.is_zero()) return 0;
    return b.negative_ ? 1 : -1;
  }
  if (b.is_zero()) return a.negative_ ? -1 : 1;
  if (a.negative_ != b.negative_) return a.negative_ ? -1 : 1;
  int direction = a.negative_ ? -1 : 1;
  std::int64_t adjusted_a = a.exponent_ + a.digit_count() - 1;
  std::int64_t adjusted_b = b.exponent_ + b.digit_count() - 1;
  if (adjusted_a != adjusted_b) return adjusted_a > adjusted_b ? direction : -direction;
  // Same magnitude order: the exponents differ by at most the digit counts,
  // and the one with the higher exponent is padded to the other's.
  auto ordered = [direction](const auto& padded_a, const auto& padded_b) {
    if (padded_a == padded_b) return 0;
    return padded_a > padded_b ? direction : -direction;
  };
  std::int64_t shift_a = std::max<std::int64_t>(0, a.exponent_ - b.exponent_);
  std::int64_t shift_b = std::max<std::int64_t>(0, b.exponent_ - a.exponent_);
  if (!a.big_ && !b.big_) {
    std::optional<Wide> padded_a = wide_times_power_of_ten(a.wide_, shift_a);
    std::optional<Wide> padded_b = wide_times_power_of_ten(b.wide_, shift_b);
    if (padded_a && padded_b) return ordered(*padded_a, *padded_b);
  }
  return ordered(times_power_of_ten(a.coefficient(), shift_a), times_power_of_ten(b.coefficient(), shift_b));
}

bool operator==(const Decimal& a, const Decimal& b) {
  if (a.is_nan() || b.is_nan()) return false;
  return compare(a, b) == 0;
}

Decimal Decimal::quantize(std::int64_t exponent, Rounding rounding) const {
  if (is_signaling_nan()) fail_invalid();
  if (kind_ == Kind::quiet_nan) return nan_result();
  if (is_infinite()) fail_invalid();
  if (exponent < kEtiny || exponent > kEmax) fail_invalid();
  if (is_zero()) return fix(negative_, Wide{0}, exponent);

  std::int64_t adjusted = exponent_ + digit_count() - 1;
  if (adjusted > kEmax) fail_invalid();
  if (adjusted - exponent + 1 > kPrecision) fail_invalid();

  // Already at that exponent (a rounded amount rounded again): itself.
  if (exponent_ == exponent) return *this;
  // The result has at most 28 digits (checked just above), so it fits in
  // 128 bits whichever way it is made.
  Wide result = 0;
  if (exponent_ >= exponent) {
    result = *wide_times_power_of_ten(wide_, exponent_ - exponent);
  } else if (big_) {
    result = to_wide(round_off(*big_, exponent - exponent_, rounding, negative_));
  } else {
    result = round_off_wide(wide_, exponent - exponent_, rounding, negative_);
  }
  std::int64_t result_digits = wide_digit_count(result);
  if (result != 0 && (exponent + result_digits - 1 > kEmax || result_digits > kPrecision)) fail_invalid();
  return fix(negative_, result, exponent);
}

double Decimal::to_double() const {
  switch (kind_) {
    case Kind::quiet_nan:
    case Kind::signaling_nan:
      return negative_ ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    case Kind::infinity:
      return negative_ ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    case Kind::finite:
      break;
  }
  if (is_zero()) return negative_ ? -0.0 : 0.0;
  bool fits_word = !big_ && wide_ <= std::numeric_limits<std::uint64_t>::max();
  // Fast path: a coefficient below 2^53 and a power of ten up to 10^22 are
  // both exact doubles, so one multiplication or division rounds correctly.
  static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (fits_word && wide_ <= (Wide{1} << 53) && exponent_ >= -22 && exponent_ <= 22) {
    auto magnitude = static_cast<double>(static_cast<std::uint64_t>(wide_));
    magnitude = exponent_ >= 0 ? magnitude * kPowers[exponent_] : magnitude / kPowers[-exponent_];
    return negative_ ? -magnitude : magnitude;
  }
  // from_chars and strtod round correctly (ties to even) for any number of
  // digits; a 64-bit coefficient goes through from_chars without a text of
  // its own. Beyond the range of a double from_chars leaves the value to
  // strtod. The text has no decimal point, so the locale plays no part.
  if (fits_word) {
    char buffer[48];  // at most 20 digits, "e", a sign and 19 digits
    char* end = std::to_chars(buffer, buffer + 24, static_cast<std::uint64_t>(wide_)).ptr;
    *end++ = 'e';
    end = std::to_chars(end, buffer + sizeof buffer, exponent_).ptr;
    double magnitude = 0;
    if (std::from_chars(buffer, end, magnitude).ec == std::errc()) return negative_ ? -magnitude : magnitude;
  }
  std::string text = coefficient_digits() + "e" + std::to_string(exponent_);
  double magnitude = std::strtod(text.c_str(), nullptr);
  return negative_ ? -magnitude : magnitude;
}

}  // namespace korvo::core
