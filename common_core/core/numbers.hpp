// The number and date rules of the work record: the two roundings to cents,
// the conversion of results to doubles and the normalisation of work dates.
// The number readers (`dec` among them) are in number_readers.hpp.
#pragma once

#include <string>
#include <string_view>

#include "common_core/core/decimal.hpp"
#include "common_core/core/json.hpp"
#include "common_core/core/number_readers.hpp"

namespace korvo::core {

// Rounds to cents, half away from zero; the result has two fraction digits.
// A JSON value is first read with `dec` (default field word). Throws
// korvo::Error for an unparseable value and ArithmeticError from a magnitude
// of 10^26 up.
Decimal money_round(const Decimal& value);
Decimal money_round(const json::Json& value);

// Rounds to cents toward positive infinity; otherwise as `money_round`.
Decimal percent_up(const Decimal& value);
Decimal percent_up(const json::Json& value);

// The nearest double (ties to even); -0 gives -0.0. Never fails.
double fnum(const Decimal& value);

// The number of days of `month` (1 to 12) of `year` in the Gregorian
// calendar: 28 to 31.
int days_in_month(int year, int month);

inline constexpr const char* MISSING_WORK_DATE = "Trūkst darba datuma.";
inline constexpr const char* BAD_WORK_DATE = "Darba datumam jābūt YYYY-MM-DD vai DD.MM.YYYY formātā.";

// The work date as YYYY-MM-DD, from YYYY-MM-DD or DD.MM.YYYY (month and day
// with one or two digits). Throws korvo::Error "Trūkst darba datuma." for an
// empty value and "Darba datumam jābūt YYYY-MM-DD vai DD.MM.YYYY formātā."
// for anything that is not a real date in one of the two forms.
std::string normalize_work_date(const json::Json& value);

}  // namespace korvo::core
