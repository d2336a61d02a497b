// Reading and validating work-record requests.
#include "korvo/server/api/works/work_request.hpp"

#include "common_core/core/decimal.hpp"
#include "common_core/core/error.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"

#include <charconv>
#include <cmath>
#include <set>

namespace korvo::api {
namespace {

constexpr std::size_t kMaxAddressLength = 80;

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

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
  throw Error(std::string(what) + ": jābūt skaitlim ar punktu kā decimālatdalītāju.");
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

// The text form of a worker-name element that is not text.
std::string element_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return json::format_float(value.get<double>());
    case Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    default:
      return json::dump_compact(value);
  }
}

// A member read as text: absent is "", anything but a text is refused.
std::string text_member(const Json& body, std::string_view key, std::string_view what) {
  Json value = member_or(body, key, "");
  if (!value.is_string()) throw Error("Laukam \"" + std::string(what) + "\" jābūt tekstam.");
  return text::strip(value.get_ref<const std::string&>());
}

// A list member: a value that is not set is the empty list.
Json list_member(const Json& body, std::string_view key) {
  Json value = member_or(body, key, Json());
  return core::is_truthy(value) ? value : Json::array();
}

}  // namespace

Json member_or(const Json& body, std::string_view key, const Json& fallback) {
  if (!body.is_object()) throw Error("Pieprasījuma saturam jābūt JSON objektam.");
  auto found = body.find(key);
  return found == body.end() ? fallback : *found;
}

std::vector<std::string> normalize_worker_names(const Json& workers) {
  std::vector<std::string> names;
  if (!core::is_truthy(workers)) return names;
  if (!workers.is_array()) throw Error("Darbinieku sarakstam jābūt masīvam.");
  std::set<std::string> seen;
  for (const auto& element : workers) {
    if (!core::is_truthy(element)) continue;
    std::string name = text::collapse_spaces(element_text(element));
    if (name.empty()) continue;
    if (!seen.insert(text::casefold(name)).second) continue;
    names.push_back(std::move(name));
  }
  return names;
}

double stored_double(const Json& value, std::string_view what) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return static_cast<double>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::boolean:
      return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::string:
      return text_to_double(value.get_ref<const std::string&>(), what);
    default:
      refuse_number(what);
  }
}

Json stored_scalar(const Json& value, std::string_view what) {
  if (value.is_array() || value.is_object()) {
    throw Error(std::string(what) + ": jābūt tekstam vai skaitlim.");
  }
  return value;
}

WorkRequest read_work_request(const Json& body) {
  WorkRequest request;
  request.address = text_member(body, "address", "address");
  std::string date = text_member(body, "date", "date");
  request.workers = normalize_worker_names(member_or(body, "workers", Json()));
  request.items = list_member(body, "items");
  request.expenses = list_member(body, "expenses");
  request.work_coefficient = member_or(body, "work_coefficient", 1);
  request.transport_coefficient = member_or(body, "transport_coefficient", 1);
  request.transport_price = member_or(body, "transport_price", 0);
  request.notes = member_or(body, "notes", "");

  // The length comes first, so an over-long address is reported even when
  // other fields are missing too.
  if (text::code_points(request.address) > kMaxAddressLength) {
    throw Error("Adrese nedrīkst pārsniegt 80 rakstzīmes.");
  }
  if (request.address.empty() || date.empty() || request.workers.empty() || !core::is_truthy(request.items)) {
    throw Error("Jānorāda adrese, datums, vismaz viens darbinieks un viens darbs.");
  }
  request.work_date = core::normalize_work_date(date);
  return request;
}

CalculationInput read_calculation_input(const Json& body) {
  return CalculationInput{
      list_member(body, "items"),
      list_member(body, "expenses"),
      member_or(body, "work_coefficient", 1),
      member_or(body, "transport_coefficient", 1),
      member_or(body, "transport_price", 0),
  };
}

}  // namespace korvo::api
