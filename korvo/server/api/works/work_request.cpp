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
