// The decimal type: exact parsing, the four operations rounded in the fixed
// context, comparison, quantize, and conversion to text and to double. The
// rules follow the General Decimal Arithmetic, so results agree digit for
// digit with other implementations of it (Python's decimal module among them).
#include "common_core/core/decimal.hpp"

#include <algorithm>
#include <array>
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

static_assert(sizeof(boost::multiprecision::limb_type) == 8, "digit_count counts on 64-bit limbs");

// Number of decimal digits of a coefficient; 1 for zero.
std::int64_t digit_count(const Coefficient& value) {
  if (value.backend().size() == 1) {
    // One limb: count on the machine word.
    auto word = static_cast<std::uint64_t>(value);
    std::int64_t digits = 1;
    while (word >= 10) {
      word /= 10;
      ++digits;
    }
    return digits;
  }
  if (value < small_power_of_ten(79)) {
    std::size_t low = 20;  // more than one limb means at least 20 digits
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

[[noreturn]] void fail_invalid() { throw ArithmeticError("Nederīga aritmētiska darbība."); }
[[noreturn]] void fail_overflow() { throw ArithmeticError("Skaitlis pārsniedz pieļaujamo eksponentu."); }
[[noreturn]] void fail_division_by_zero() { throw ArithmeticError("Dalīšana ar nulli."); }

// Drops the `drop` lowest digits of `value` (drop >= 1) and rounds the rest
// by `rounding`, for a value of the given sign.
Coefficient round_off(const Coefficient& value, std::int64_t drop, Decimal::Rounding rounding, bool negative) {
  Coefficient kept;
  int against_half;  // sign of (remainder - half a unit of the kept digit)
  bool remainder_zero;
  if (drop > digit_count(value)) {
    // Everything goes; the remainder is below half a unit.
    kept = 0;
    against_half = -1;
    remainder_zero = value.is_zero();
  } else {
    Coefficient divisor = power_of_ten(drop);
    Coefficient remainder;
    boost::multiprecision::divide_qr(value, divisor, kept, remainder);
    remainder_zero = remainder.is_zero();
    Coefficient half = divisor / 2;
    against_half = remainder < half ? -1 : (remainder == half ? 0 : 1);
  }
  bool up = false;
  switch (rounding) {
    case Decimal::Rounding::half_even:
      up = against_half > 0 || (against_half == 0 && bit_test(kept, 0));
      break;
    case Decimal::Rounding::half_up:
      up = against_half >= 0;
      break;
    case Decimal::Rounding::ceiling:
      up = !remainder_zero && !negative;
      break;
  }
  if (up) ++kept;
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

Coefficient parse_digits(std::string_view digits) {
  // Boost would read a leading zero as an octal prefix.
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() <= 18) {
    std::uint64_t value = 0;
    for (char ch : digits) value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    return Coefficient(value);
  }
  return Coefficient(std::string(digits));
}

}  // namespace

Decimal::Decimal() = default;

Decimal::Decimal(bool negative, Coefficient coefficient, std::int64_t exponent, Kind kind)
    : negative_(negative), kind_(kind), coefficient_(std::move(coefficient)), exponent_(exponent) {}

Decimal Decimal::from_int(long long value) {
  bool negative = value < 0;
  // Through unsigned, so that the smallest long long keeps its magnitude.
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
  return Decimal(negative, Coefficient(magnitude), 0);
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
    return Decimal(negative, payload.empty() ? Coefficient(0) : parse_digits(payload), 0, kind);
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
    while (pos < text.size() && is_digit(text[pos])) {
      if (exponent < kExponentLimit) exponent = exponent * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    exponent = std::min(exponent, kExponentLimit);
    if (exponent_negative) exponent = -exponent;
  }
  if (pos != text.size()) return std::nullopt;

  std::string digits;
  digits.reserve(integer_part.size() + fraction_part.size());
  digits.append(integer_part);
  digits.append(fraction_part);
  std::size_t first_significant = digits.find_first_not_of('0');
  std::string_view significant =
      first_significant == std::string::npos ? std::string_view("0") : std::string_view(digits).substr(first_significant);
  exponent -= static_cast<std::int64_t>(fraction_part.size());
  return Decimal(negative, parse_digits(significant), exponent);
}

std::string Decimal::to_sci_string() const {
  std::string sign = negative_ ? "-" : "";
  switch (kind_) {
    case Kind::infinity: return sign + "Infinity";
    case Kind::quiet_nan: return sign + "NaN" + (coefficient_.is_zero() ? "" : coefficient_.str());
    case Kind::signaling_nan: return sign + "sNaN" + (coefficient_.is_zero() ? "" : coefficient_.str());
    case Kind::finite: break;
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
    return fix(other_negative, other.coefficient_ * power_of_ten(other.exponent_ - exponent), exponent);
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
  std::int64_t floor_exponent = high.exponent + std::min<std::int64_t>(-1, digit_count(high.coefficient) - kPrecision - 2);
  if (digit_count(low.coefficient) + low.exponent - 1 < floor_exponent) {
    low.coefficient = 1;
    low.exponent = floor_exponent;
  }
  high.coefficient *= power_of_ten(high.exponent - low.exponent);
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
  return Decimal::fix(negative, a.coefficient_ * b.coefficient_, a.exponent_ + b.exponent_);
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
  Decimal::Coefficient quotient;
  Decimal::Coefficient remainder;
  if (shift >= 0) {
    boost::multiprecision::divide_qr(a.coefficient_ * power_of_ten(shift), b.coefficient_, quotient, remainder);
  } else {
    boost::multiprecision::divide_qr(a.coefficient_, b.coefficient_ * power_of_ten(-shift), quotient, remainder);
  }
  if (!remainder.is_zero()) {
    if (quotient % 5 == 0) ++quotient;
  } else {
    std::int64_t ideal_exponent = a.exponent_ - b.exponent_;
    while (exponent < ideal_exponent && quotient % 10 == 0) {
      quotient /= 10;
      ++exponent;
    }
  }
  return Decimal::fix(negative, std::move(quotient), exponent);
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
  if (a.exponent_ > b.exponent_) padded_a *= power_of_ten(a.exponent_ - b.exponent_);
  if (b.exponent_ > a.exponent_) padded_b *= power_of_ten(b.exponent_ - a.exponent_);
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
    result = coefficient_ * power_of_ten(exponent_ - exponent);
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
    case Kind::finite: break;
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
  // strtod rounds correctly (ties to even) for any number of digits; the
  // text has no decimal point, so the locale plays no part.
  std::string text = coefficient_.str() + "e" + std::to_string(exponent_);
  double magnitude = std::strtod(text.c_str(), nullptr);
  return negative_ ? -magnitude : magnitude;
}

}  // namespace korvo::core
