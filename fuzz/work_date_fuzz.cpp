// Fuzzes the work date reader: the bytes as a text, and as a JSON value when
// they are one. An accepted date is a real YYYY-MM-DD date (std::chrono
// decides) that is itself accepted and maps to itself. From the first four
// bytes a year, month and day are also written in both accepted forms; the
// reader must accept exactly the real dates among them.
#include <chrono>
#include <cstdio>
#include <string>

#include "common_core/core/numbers.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using korvo::fuzz::check;
using korvo::fuzz::succeeds;
using korvo::json::Json;

bool is_real_date(int year, int month, int day) {
  using namespace std::chrono;
  return year >= 1 && year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}}
                          .ok();
}

bool is_digits(const std::string& text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

void check_accepted(const std::string& date, const std::string& input) {
  check(date.size() == 10 && is_digits(date, 0, 4) && date[4] == '-' && is_digits(date, 5, 2) && date[7] == '-' &&
            is_digits(date, 8, 2),
        "accepted date is not YYYY-MM-DD", input + " -> " + date);
  int year = std::stoi(date.substr(0, 4));
  int month = std::stoi(date.substr(5, 2));
  int day = std::stoi(date.substr(8, 2));
  check(is_real_date(year, month, day), "accepted date is no real date", input + " -> " + date);
  std::string again;
  check(succeeds([&] { again = korvo::core::normalize_work_date(Json(date)); }), "accepted date is refused", date);
  check(again == date, "accepted date does not map to itself", date + " -> " + again);
}

void read_date(const Json& value) {
  std::string date;
  if (succeeds([&] { date = korvo::core::normalize_work_date(value); })) {
    check(value.is_string(), "a value that is no text is accepted as a date", korvo::json::dump_compact(value));
    check_accepted(date, value.get<std::string>());
  }
}

// `year`, `month` and `day` in both forms; accepted exactly when real.
void check_both_forms(int year, int month, int day) {
  char iso[32];
  char dotted[32];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, month, day);
  std::snprintf(dotted, sizeof dotted, "%d.%d.%04d", day, month, year);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", year, month, day);
  bool real = is_real_date(year, month, day);
  for (const char* text : {iso, dotted}) {
    std::string date;
    bool accepted = succeeds([&] { date = korvo::core::normalize_work_date(Json(text)); });
    check(accepted == real, real ? "a real date is refused" : "an impossible date is accepted", text);
    if (accepted) check(date == expected, "a date maps to another date", std::string(text) + " -> " + date);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = korvo::fuzz::as_text(data, size);
  read_date(Json(std::string(text)));
  Json value;
  if (korvo::fuzz::parse_json(text, value)) read_date(value);

  if (size >= 4) {
    int year = (data[0] | (data[1] << 8)) % 10000;
    check_both_forms(year, data[2] % 14, data[3] % 33);
  }
  return 0;
}
