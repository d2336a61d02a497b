// The number parser, the roundings to cents, the conversion to double and
// the work-date normalisation.
#include "common_core/core/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common_core/core/error.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/text.hpp"

namespace korvo::core {
namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// A month or day of one or two digits with a value from 1 to `max`
// ("3" and "03" alike; "0" and "00" are not numbers of this kind).
bool read_small_number(std::string_view text, int max, int& out) {
  if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), is_digit)) return false;
  int value = 0;
  for (char ch : text) value = value * 10 + (ch - '0');
  if (value < 1 || value > max) return false;
  out = value;
  return true;
}

bool read_year(std::string_view text, int& out) {
  if (text.size() != 4 || !std::all_of(text.begin(), text.end(), is_digit)) return false;
  out = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
  return out >= 1;
}

// The day of the year-month-day form may also be a blank and one digit.
bool read_day(std::string_view text, bool blank_allowed, int& out) {
  if (blank_allowed && text.size() == 2 && text[0] == ' ' && is_digit(text[1]) && text[1] != '0') {
    out = text[1] - '0';
    return true;
  }
  return read_small_number(text, 31, out);
}

bool is_real_date(int year, int month, int day) { return day <= days_in_month(year, month); }

// Splits `text` at every `separator` into exactly three parts.
bool split3(std::string_view text, char separator, std::string_view parts[3]) {
  std::size_t first = text.find(separator);
  if (first == std::string_view::npos) return false;
  std::size_t second = text.find(separator, first + 1);
  if (second == std::string_view::npos || text.find(separator, second + 1) != std::string_view::npos) return false;
  parts[0] = text.substr(0, first);
  parts[1] = text.substr(first + 1, second - first - 1);
  parts[2] = text.substr(second + 1);
  return true;
}

// YYYY-MM-DD for a year of 1..9999.
std::string format_date(int year, int month, int day) {
  auto digit = [](int value) { return static_cast<char>('0' + value % 10); };
  return {
      digit(year / 1000), digit(year / 100), digit(year / 10), digit(year), '-', digit(month / 10), digit(month), '-',
      digit(day / 10),    digit(day)};
}

}  // namespace

Decimal money_round(const Decimal& value) { return value.quantize(-2, Decimal::Rounding::half_up); }

Decimal money_round(const json::Json& value) { return money_round(dec(value)); }

Decimal percent_up(const Decimal& value) { return value.quantize(-2, Decimal::Rounding::ceiling); }

Decimal percent_up(const json::Json& value) { return percent_up(dec(value)); }

double fnum(const Decimal& value) { return value.to_double(); }

int days_in_month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string normalize_work_date(const json::Json& value) {
  if (!is_truthy(value)) throw invalid_input(MISSING_WORK_DATE);
  // Only a text can hold a date; the text of any other value never matches.
  if (!value.is_string()) throw invalid_input(BAD_WORK_DATE);
  std::string raw = text::strip(value.get_ref<const std::string&>());
  if (raw.empty()) throw invalid_input(MISSING_WORK_DATE);

  std::string_view parts[3];
  int year = 0;
  int month = 0;
  int day = 0;
  if (split3(raw, '-', parts) && read_year(parts[0], year) && read_small_number(parts[1], 12, month) &&
      read_day(parts[2], true, day) && is_real_date(year, month, day)) {
    return format_date(year, month, day);
  }
  if (split3(raw, '.', parts) && read_day(parts[0], false, day) && read_small_number(parts[1], 12, month) &&
      read_year(parts[2], year) && is_real_date(year, month, day)) {
    return format_date(year, month, day);
  }
  throw invalid_input(BAD_WORK_DATE);
}

}  // namespace korvo::core
