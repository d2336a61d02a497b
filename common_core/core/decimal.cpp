// The decimal type: exact parsing, the four operations rounded in the fixed
// context, comparison, quantize, and conversion to text and to double. The
// rules follow the General Decimal Arithmetic, so results agree digit for
// digit with other implementations of it (Python's decimal module among them).
#include "common_core/core/decimal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace korvo::core {
namespace {

using Coefficient = Decimal::Coefficient;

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

// Money values have coefficients of a few digits, and even the 28-digit
// results of the context fit in 128 bits. Such coefficients are worked on as
// machine integers (no allocation, no long division); cpp_int only carries
// values that are wider than that.
__extension__ using Wide = unsigned __int128;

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
std::int64_t digit_count(const Coefficient& value) {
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

// value * 10^n for n >= 0, on machine integers when the product fits.
Coefficient times_power_of_ten(const Coefficient& value, std::int64_t n) {
  if (n == 0) return value;
  if (fits_wide(value) && n <= static_cast<std::int64_t>(kWideDigits)) {
    Wide wide = to_wide(value);
    Wide power = kWidePowers[static_cast<std::size_t>(n)];
    if (wide <= ~Wide{0} / power) return from_wide(wide * power);
  }
  if (n < 80) return value * small_power_of_ten(static_cast<std::size_t>(n));
  return value * power_of_ten(n);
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

// round_off for a value and a divisor that both fit in 128 bits.
Wide round_off_wide(Wide value, std::int64_t drop, Decimal::Rounding rounding, bool negative) {
  if (drop > wide_digit_count(value)) {
    // Everything goes; the remainder is below half a unit.
    return rounds_up({-1, value == 0}, false, rounding, negative) ? 1 : 0;
  }
  Wide divisor = kWidePowers[static_cast<std::size_t>(drop)];
  Wide kept = value / divisor;
  Wide remainder = value % divisor;
  Wide half = divisor / 2;
  DroppedPart dropped{remainder < half ? -1 : (remainder == half ? 0 : 1), remainder == 0};
  return kept + (rounds_up(dropped, (kept & 1) != 0, rounding, negative) ? 1 : 0);
}

// Drops the `drop` lowest digits of `value` (drop >= 1) and rounds the rest
// by `rounding`, for a value of the given sign.
Coefficient round_off(const Coefficient& value, std::int64_t drop, Decimal::Rounding rounding, bool negative) {
  if (fits_wide(value) && drop <= static_cast<std::int64_t>(kWideDigits)) {
    return from_wide(round_off_wide(to_wide(value), drop, rounding, negative));
  }
  Coefficient kept;
  DroppedPart dropped{};
  if (drop > digit_count(value)) {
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

// A NaN operand's result: the same NaN with at most 28 diagnostic digits.
Coefficient nan_payload(const Coefficient& payload) {
  if (digit_count(payload) <= Decimal::kPrecision) return payload;
  return payload % small_power_of_ten(Decimal::kPrecision);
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

// The coefficient of a run of digits, or nullopt when it has more than
// kMaxDigits digits after its leading zeros (cpp_int reads decimal text in
// quadratic time, so the length is settled before it reads anything).
std::optional<Coefficient> parse_digits(std::string_view digits) {
  // Boost would read a leading zero as an octal prefix.
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > Decimal::kMaxDigits) return std::nullopt;
  if (digits.size() <= 18) {
    std::uint64_t value = 0;
    for (char ch : digits) value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    return Coefficient(value);
  }
  return Coefficient(std::string(digits));
}

// The product of two coefficients; two 64-bit ones multiply exactly in 128 bits.
Coefficient multiply(const Coefficient& a, const Coefficient& b) {
  if (a.backend().size() == 1 && b.backend().size() == 1) {
    return from_wide(to_wide(a) * to_wide(b));
  }
  return a * b;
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
std::optional<Coefficient> divide_wide(const Coefficient& dividend, const Coefficient& divisor, std::int64_t shift,
                                       std::int64_t& exponent, std::int64_t ideal_exponent) {
  if (!fits_wide(dividend) || !fits_wide(divisor)) return std::nullopt;
  const Coefficient& scaled = shift >= 0 ? dividend : divisor;
  auto scale = static_cast<std::size_t>(shift >= 0 ? shift : -shift);
  // A value of d digits times 10^n fits when d + n <= 38.
  if (static_cast<std::size_t>(digit_count(scaled)) + scale > kWideDigits) return std::nullopt;
  Wide numerator = to_wide(dividend);
  Wide denominator = to_wide(divisor);
  if (shift >= 0) {
    numerator *= kWidePowers[scale];
  } else {
    denominator *= kWidePowers[scale];
  }
  Wide quotient = numerator / denominator;
  bool exact = numerator % denominator == 0;
  return from_wide(finish_quotient(quotient, exact, exponent, ideal_exponent));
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
  const WideNumber& high = first.exponent < second.exponent ? second : first;
  const WideNumber& low = first.exponent < second.exponent ? first : second;
  std::int64_t floor_exponent =
      high.exponent + std::min<std::int64_t>(-1, wide_digit_count(high.coefficient) - Decimal::kPrecision - 2);
  if (wide_digit_count(low.coefficient) + low.exponent - 1 < floor_exponent) return std::nullopt;
  std::int64_t shift = high.exponent - low.exponent;
  if (shift > static_cast<std::int64_t>(kWideDigits)) return std::nullopt;
  constexpr Wide kLimit = Wide{1} << 126;  // two values below it add up within 128 bits
  Wide power = kWidePowers[static_cast<std::size_t>(shift)];
  if (low.coefficient >= kLimit || high.coefficient >= kLimit / power) return std::nullopt;

  Wide first_value = &high == &first ? first.coefficient * power : first.coefficient;
  Wide second_value = &high == &second ? second.coefficient * power : second.coefficient;
  if (first.negative == second.negative) return WideNumber{first.negative, first_value + second_value, low.exponent};
  if (first_value == second_value) return WideNumber{false, 0, low.exponent};
  if (first_value > second_value) return WideNumber{first.negative, first_value - second_value, low.exponent};
  return WideNumber{second.negative, second_value - first_value, low.exponent};
}

}  // namespace

Decimal::Decimal() = default;

Decimal::Decimal(bool negative, Coefficient coefficient, std::int64_t exponent, Kind kind)
    : negative_(negative), kind_(kind), coefficient_(std::move(coefficient)), exponent_(exponent) {}

Decimal Decimal::from_int(long long value) {
  bool negative = value < 0;
  // Through unsigned, so that the smallest long long keeps its magnitude.
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  return Decimal(negative, Coefficient(magnitude), 0);
}

Decimal Decimal::from_parts(bool negative, std::uint64_t coefficient, std::int64_t exponent) {
  return Decimal(negative, Coefficient(coefficient), exponent);
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;

  if (!is_digit(text.front()) && text.front() != '.') {
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
      return Decimal(negative, Coefficient(0), 0, Kind::infinity);
    }
    Kind kind = Kind::quiet_nan;
    if (text.front() == 's' || text.front() == 'S') {
      kind = Kind::signaling_nan;
      text.remove_prefix(1);
    }
    if (text.size() < 3 || !equals_ignoring_case(text.substr(0, 3), "nan")) return std::nullopt;
    std::string_view payload = text.substr(3);
    if (!std::all_of(payload.begin(), payload.end(), is_digit)) return std::nullopt;
    if (payload.empty()) return Decimal(negative, Coefficient(0), 0, kind);
    std::optional<Coefficient> diagnostic = parse_digits(payload);
    if (!diagnostic) return std::nullopt;
    return Decimal(negative, std::move(*diagnostic), 0, kind);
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
  exponent = std::clamp(exponent, -kExponentLimit, kExponentLimit);
  // The coefficient's digits without leading zeros, which may stand in the
  // integer part and run on into the fraction.
  std::size_t integer_zeros = std::min(integer_part.find_first_not_of('0'), integer_part.size());
  integer_part.remove_prefix(integer_zeros);
  if (integer_part.empty()) {
    fraction_part.remove_prefix(std::min(fraction_part.find_first_not_of('0'), fraction_part.size()));
  }
  std::size_t significant = integer_part.size() + fraction_part.size();
  if (significant > kMaxDigits) return std::nullopt;
  std::string digits;
  digits.reserve(significant);
  digits.append(integer_part);
  digits.append(fraction_part);
  if (digits.empty()) digits = "0";
  return Decimal(negative, *parse_digits(digits), exponent);
}

std::string Decimal::to_sci_string() const {
  std::string sign = negative_ ? "-" : "";
  switch (kind_) {
    case Kind::infinity:
      return sign + "Infinity";
    case Kind::quiet_nan:
      return sign + "NaN" + (coefficient_.is_zero() ? "" : coefficient_.str());
    case Kind::signaling_nan:
      return sign + "sNaN" + (coefficient_.is_zero() ? "" : coefficient_.str());
    case Kind::finite:
      break;
  }
  std::string digits = coefficient_.str();
  auto length = static_cast<std::int64_t>(digits.size());
  std::int64_t left_digits = exponent_ + length;
  std::int64_t dot_place = (exponent_ <= 0 && left_digits > -6) ? left_digits : 1;

  std::string integer_part;
  std::string fraction_part;
  if (dot_place <= 0) {
    integer_part = "0";
    fraction_part = "." + std::string(static_cast<std::size_t>(-dot_place), '0') + digits;
  } else if (dot_place >= length) {
    integer_part = digits + std::string(static_cast<std::size_t>(dot_place - length), '0');
  } else {
    integer_part = digits.substr(0, static_cast<std::size_t>(dot_place));
    fraction_part = "." + digits.substr(static_cast<std::size_t>(dot_place));
  }
  std::string exponent_part;
  if (left_digits != dot_place) {
    std::int64_t shown = left_digits - dot_place;
    exponent_part = std::string("E") + (shown < 0 ? "-" : "+") + std::to_string(shown < 0 ? -shown : shown);
  }
  return sign + integer_part + fraction_part + exponent_part;
}

Decimal Decimal::fix(bool negative, Coefficient coefficient, std::int64_t exponent) {
  if (coefficient.is_zero()) {
    return Decimal(negative, Coefficient(0), std::clamp(exponent, kEtiny, kEmax));
  }
  constexpr std::int64_t etop = kEmax - kPrecision + 1;
  std::int64_t exponent_min = digit_count(coefficient) + exponent - kPrecision;
  if (exponent_min > etop) fail_overflow();
  exponent_min = std::max(exponent_min, kEtiny);
  if (exponent >= exponent_min) return Decimal(negative, std::move(coefficient), exponent);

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
  if (a.kind_ == Kind::quiet_nan) return Decimal(a.negative_, nan_payload(a.coefficient_), 0, Kind::quiet_nan);
  if (b.kind_ == Kind::quiet_nan) return Decimal(b.negative_, nan_payload(b.coefficient_), 0, Kind::quiet_nan);

  bool b_negative = b.negative_ != negate_b;
  if (a.is_infinite()) {
    if (b.is_infinite() && a.negative_ != b_negative) fail_invalid();
    return Decimal(a.negative_, Coefficient(0), 0, Kind::infinity);
  }
  if (b.is_infinite()) return Decimal(b_negative, Coefficient(0), 0, Kind::infinity);

  std::int64_t exponent = std::min(a.exponent_, b.exponent_);
  if (a.is_zero() && b.is_zero()) return fix(a.negative_ && b_negative, Coefficient(0), exponent);
  if (a.is_zero() || b.is_zero()) {
    const Decimal& other = a.is_zero() ? b : a;
    bool other_negative = a.is_zero() ? b_negative : a.negative_;
    exponent = std::max(exponent, other.exponent_ - kPrecision - 1);
    return fix(other_negative, times_power_of_ten(other.coefficient_, other.exponent_ - exponent), exponent);
  }

  if (fits_wide(a.coefficient_) && fits_wide(b.coefficient_)) {
    std::optional<WideNumber> sum = add_wide({a.negative_, to_wide(a.coefficient_), a.exponent_},
                                             {b_negative, to_wide(b.coefficient_), b.exponent_});
    if (sum) return fix(sum->negative, from_wide(sum->coefficient), sum->exponent);
  }

  // Bring both to one exponent. An operand far below the precision of the
  // other only matters as a sticky digit, so it is replaced by one.
  struct Operand {
    bool negative;
    Coefficient coefficient;
    std::int64_t exponent;
  };
  Operand first{a.negative_, a.coefficient_, a.exponent_};
  Operand second{b_negative, b.coefficient_, b.exponent_};
  Operand& high = first.exponent < second.exponent ? second : first;
  Operand& low = first.exponent < second.exponent ? first : second;
  std::int64_t floor_exponent =
      high.exponent + std::min<std::int64_t>(-1, digit_count(high.coefficient) - kPrecision - 2);
  if (digit_count(low.coefficient) + low.exponent - 1 < floor_exponent) {
    low.coefficient = 1;
    low.exponent = floor_exponent;
  }
  high.coefficient = times_power_of_ten(high.coefficient, high.exponent - low.exponent);
  high.exponent = low.exponent;

  if (first.negative == second.negative) {
    return fix(first.negative, first.coefficient + second.coefficient, first.exponent);
  }
  if (first.coefficient == second.coefficient) return fix(false, Coefficient(0), exponent);
  if (first.coefficient > second.coefficient) {
    return fix(first.negative, first.coefficient - second.coefficient, first.exponent);
  }
  return fix(second.negative, second.coefficient - first.coefficient, first.exponent);
}

Decimal operator+(const Decimal& a, const Decimal& b) { return Decimal::add(a, b, false); }

Decimal operator-(const Decimal& a, const Decimal& b) { return Decimal::add(a, b, true); }

Decimal operator*(const Decimal& a, const Decimal& b) {
  using Kind = Decimal::Kind;
  if (a.is_signaling_nan() || b.is_signaling_nan()) fail_invalid();
  if (a.kind_ == Kind::quiet_nan) return Decimal(a.negative_, nan_payload(a.coefficient_), 0, Kind::quiet_nan);
  if (b.kind_ == Kind::quiet_nan) return Decimal(b.negative_, nan_payload(b.coefficient_), 0, Kind::quiet_nan);
  bool negative = a.negative_ != b.negative_;
  if (a.is_infinite() || b.is_infinite()) {
    if (a.is_zero() || b.is_zero()) fail_invalid();
    return Decimal(negative, Decimal::Coefficient(0), 0, Kind::infinity);
  }
  return Decimal::fix(negative, multiply(a.coefficient_, b.coefficient_), a.exponent_ + b.exponent_);
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  using Kind = Decimal::Kind;
  if (a.is_signaling_nan() || b.is_signaling_nan()) fail_invalid();
  if (a.kind_ == Kind::quiet_nan) return Decimal(a.negative_, nan_payload(a.coefficient_), 0, Kind::quiet_nan);
  if (b.kind_ == Kind::quiet_nan) return Decimal(b.negative_, nan_payload(b.coefficient_), 0, Kind::quiet_nan);
  bool negative = a.negative_ != b.negative_;
  if (a.is_infinite()) {
    if (b.is_infinite()) fail_invalid();
    return Decimal(negative, Decimal::Coefficient(0), 0, Kind::infinity);
  }
  if (b.is_infinite()) return Decimal(negative, Decimal::Coefficient(0), Decimal::kEtiny);
  if (b.is_zero()) {
    if (a.is_zero()) fail_invalid();
    fail_division_by_zero();
  }
  if (a.is_zero()) return Decimal::fix(negative, Decimal::Coefficient(0), a.exponent_ - b.exponent_);

  // Enough quotient digits for the precision plus one, with a sticky last
  // digit when the division is inexact; an exact quotient is brought as
  // close to the ideal exponent as its trailing zeros allow.
  std::int64_t shift = digit_count(b.coefficient_) - digit_count(a.coefficient_) + Decimal::kPrecision + 1;
  std::int64_t exponent = a.exponent_ - b.exponent_ - shift;
  std::int64_t ideal_exponent = a.exponent_ - b.exponent_;
  std::optional<Decimal::Coefficient> quotient =
      divide_wide(a.coefficient_, b.coefficient_, shift, exponent, ideal_exponent);
  if (!quotient) quotient = divide_big(a.coefficient_, b.coefficient_, shift, exponent, ideal_exponent);
  return Decimal::fix(negative, std::move(*quotient), exponent);
}

Decimal Decimal::operator-() const {
  if (is_signaling_nan()) fail_invalid();
  if (kind_ == Kind::quiet_nan) return Decimal(negative_, nan_payload(coefficient_), 0, Kind::quiet_nan);
  if (is_infinite()) return Decimal(!negative_, Coefficient(0), 0, Kind::infinity);
  return fix(is_zero() ? false : !negative_, coefficient_, exponent_);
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
  std::int64_t adjusted_a = a.exponent_ + digit_count(a.coefficient_) - 1;
  std::int64_t adjusted_b = b.exponent_ + digit_count(b.coefficient_) - 1;
  if (adjusted_a != adjusted_b) return adjusted_a > adjusted_b ? direction : -direction;
  // Same magnitude order: the exponents differ by at most the digit counts.
  Decimal::Coefficient padded_a = a.coefficient_;
  Decimal::Coefficient padded_b = b.coefficient_;
  if (a.exponent_ > b.exponent_) padded_a = times_power_of_ten(padded_a, a.exponent_ - b.exponent_);
  if (b.exponent_ > a.exponent_) padded_b = times_power_of_ten(padded_b, b.exponent_ - a.exponent_);
  if (padded_a == padded_b) return 0;
  return padded_a > padded_b ? direction : -direction;
}

bool operator==(const Decimal& a, const Decimal& b) {
  if (a.is_nan() || b.is_nan()) return false;
  return compare(a, b) == 0;
}

Decimal Decimal::quantize(std::int64_t exponent, Rounding rounding) const {
  if (is_signaling_nan()) fail_invalid();
  if (kind_ == Kind::quiet_nan) return Decimal(negative_, nan_payload(coefficient_), 0, Kind::quiet_nan);
  if (is_infinite()) fail_invalid();
  if (exponent < kEtiny || exponent > kEmax) fail_invalid();
  if (is_zero()) return fix(negative_, Coefficient(0), exponent);

  std::int64_t adjusted = exponent_ + digit_count(coefficient_) - 1;
  if (adjusted > kEmax) fail_invalid();
  if (adjusted - exponent + 1 > kPrecision) fail_invalid();

  Coefficient result;
  if (exponent_ >= exponent) {
    result = times_power_of_ten(coefficient_, exponent_ - exponent);
  } else {
    result = round_off(coefficient_, exponent - exponent_, rounding, negative_);
  }
  std::int64_t result_digits = digit_count(result);
  if (!result.is_zero() && (exponent + result_digits - 1 > kEmax || result_digits > kPrecision)) fail_invalid();
  return fix(negative_, std::move(result), exponent);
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
  if (coefficient_.is_zero()) return negative_ ? -0.0 : 0.0;
  // Fast path: a coefficient below 2^53 and a power of ten up to 10^22 are
  // both exact doubles, so one multiplication or division rounds correctly.
  static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (coefficient_.backend().size() == 1 && exponent_ >= -22 && exponent_ <= 22) {
    auto word = static_cast<std::uint64_t>(coefficient_);
    if (word <= (std::uint64_t{1} << 53)) {
      double magnitude = static_cast<double>(word);
      magnitude = exponent_ >= 0 ? magnitude * kPowers[exponent_] : magnitude / kPowers[-exponent_];
      return negative_ ? -magnitude : magnitude;
    }
  }
  // from_chars and strtod round correctly (ties to even) for any number of
  // digits; a 64-bit coefficient goes through from_chars without a text of
  // its own. Beyond the range of a double from_chars leaves the value to
  // strtod. The text has no decimal point, so the locale plays no part.
  if (coefficient_.backend().size() == 1) {
    char buffer[48];  // at most 20 digits, "e", a sign and 19 digits
    char* end = std::to_chars(buffer, buffer + 24, static_cast<std::uint64_t>(coefficient_)).ptr;
    *end++ = 'e';
    end = std::to_chars(end, buffer + sizeof buffer, exponent_).ptr;
    double magnitude = 0;
    if (std::from_chars(buffer, end, magnitude).ec == std::errc()) return negative_ ? -magnitude : magnitude;
  }
  std::string text = coefficient_.str() + "e" + std::to_string(exponent_);
  double magnitude = std::strtod(text.c_str(), nullptr);
  return negative_ ? -magnitude : magnitude;
}

}  // namespace korvo::core
