// Exact decimal numbers for money: a decimal floating-point type in the sense
// of the General Decimal Arithmetic, with one fixed context for all
// arithmetic (28 significant digits, ties to even, exponents within
// -999999..999999). Parsing is exact; results of +, -, *, / are rounded.
// Invalid operations, division by zero and exponent overflow throw
// ArithmeticError: no operation on finite numbers ever yields NaN or
// Infinity (only a NaN or infinite operand carries on into the result).
#pragma once

#include <boost/multiprecision/cpp_int.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common_core/core/error.hpp"

namespace korvo::core {

// An arithmetic failure (invalid operation, division by zero, overflow):
// the input asked for more than the context can hold.
class ArithmeticError : public Error {
 public:
  explicit ArithmeticError(const std::string& message) : Error(message, ErrorKind::invalid_input) {}
};

class Decimal {
 public:
  using Coefficient = boost::multiprecision::cpp_int;

  // The fixed context of every operation.
  static constexpr int kPrecision = 28;
  static constexpr std::int64_t kEmax = 999999;
  static constexpr std::int64_t kEmin = -999999;
  static constexpr std::int64_t kEtiny = kEmin - kPrecision + 1;

  enum class Rounding { half_even, half_up, ceiling };

  // Positive zero with exponent 0.
  Decimal();

  // The most coefficient digits a parsed number may have (leading zeros do
  // not count). Far beyond anything a user types or a double holds, and low
  // enough that reading and computing with any accepted number stays cheap:
  // a text of a million digits would otherwise cost a minute of CPU.
  static constexpr std::size_t kMaxDigits = 200;

  // Reads the decimal number syntax: optional sign, digits with an optional
  // point (digits on at least one side), optional exponent; or NaN[digits],
  // sNaN[digits], Inf, Infinity in any letter case with an optional sign.
  // The value is exact, never rounded. Surrounding white space, underscores
  // and any other character are not accepted (callers clean the text first).
  // Returns nullopt when the text is not a number, or when its coefficient
  // (or a NaN's diagnostic digits) would have more than kMaxDigits digits.
  // Costs time linear in the length of the text.
  static std::optional<Decimal> parse(std::string_view text);

  // The to-scientific-string form of a text that parse() reads as a finite
  // number, with no bound on its coefficient digits (so a value too long to
  // compute with still keeps its digits as written); nullopt for any other
  // text, NaN and infinities included. Linear in the length of the text.
  static std::optional<std::string> finite_text(std::string_view text);

  static Decimal from_int(long long value);

  // The finite value (-1)^negative * coefficient * 10^exponent, exactly; the
  // exponent is taken as it is (callers keep it within the context's range).
  static Decimal from_parts(bool negative, std::uint64_t coefficient, std::int64_t exponent);

  bool is_finite() const { return kind_ == Kind::finite; }
  bool is_nan() const { return kind_ == Kind::quiet_nan || kind_ == Kind::signaling_nan; }
  bool is_signaling_nan() const { return kind_ == Kind::signaling_nan; }
  bool is_infinite() const { return kind_ == Kind::infinity; }
  bool is_zero() const { return kind_ == Kind::finite && !big_ && wide_ == 0; }
  bool is_negative() const { return negative_; }

  // The coefficient digits and the exponent of a finite value.
  Coefficient coefficient() const;
  std::int64_t exponent() const { return exponent_; }

  // The to-scientific-string form: "21.5", "21.50", "1E+3", "-0", "0E-8",
  // "Infinity", "NaN".
  std::string to_sci_string() const;

  // This value with exponent `exponent`, rounded by `rounding`. Throws
  // ArithmeticError when the result would need more than 28 digits, for an
  // infinity, or for a signalling NaN; a quiet NaN stays NaN.
  Decimal quantize(std::int64_t exponent, Rounding rounding) const;

  // Nearest double, ties to even; -0 gives -0.0, NaN a quiet NaN, values
  // beyond the double range an infinity or a zero of the same sign.
  double to_double() const;

  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  friend Decimal operator/(const Decimal& a, const Decimal& b);
  // Negation in the context: rounded to 28 digits, and a zero comes out positive.
  Decimal operator-() const;

  // Numeric comparison: -1, 0 or 1 (0 and -0 and 1.0 and 1.00 compare
  // equal to their peers). Throws ArithmeticError when either is NaN.
  friend int compare(const Decimal& a, const Decimal& b);
  // Equality is false, never a failure, when either side is NaN.
  friend bool operator==(const Decimal& a, const Decimal& b);
  friend bool operator!=(const Decimal& a, const Decimal& b) { return !(a == b); }
  friend bool operator<(const Decimal& a, const Decimal& b) { return compare(a, b) < 0; }
  friend bool operator<=(const Decimal& a, const Decimal& b) { return compare(a, b) <= 0; }
  friend bool operator>(const Decimal& a, const Decimal& b) { return compare(a, b) > 0; }
  friend bool operator>=(const Decimal& a, const Decimal& b) { return compare(a, b) >= 0; }

 private:
  enum class Kind : unsigned char { finite, quiet_nan, signaling_nan, infinity };
  __extension__ using Wide = unsigned __int128;

  Decimal(bool negative, Wide coefficient, std::int64_t exponent, Kind kind = Kind::finite);
  Decimal(bool negative, Coefficient coefficient, std::int64_t exponent, Kind kind = Kind::finite);

  // Rounds a finite value into the context (precision, exponent range).
  static Decimal fix(bool negative, Wide coefficient, std::int64_t exponent);
  static Decimal fix(bool negative, const Coefficient& coefficient, std::int64_t exponent);
  static Decimal add(const Decimal& a, const Decimal& b, bool negate_b);
  // The quiet NaN an operation on this NaN gives: at most 28 diagnostic digits.
  Decimal nan_result() const;
  // Number of coefficient digits; 1 for zero.
  std::int64_t digit_count() const;
  std::string coefficient_digits() const;

  bool negative_ = false;
  Kind kind_ = Kind::finite;
  std::int64_t exponent_ = 0;
  // The coefficient (for a NaN: its diagnostic digits). Every result of an
  // operation has at most 28 digits and so fits in 128 bits, which keeps
  // the arithmetic of money on machine integers; only a parsed value of
  // more digits is held as a cpp_int, shared since a Decimal never changes.
  Wide wide_ = 0;
  std::shared_ptr<const Coefficient> big_;  // set only when the coefficient is 2^128 or more
};

}  // namespace korvo::core
