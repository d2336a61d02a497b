// Truthiness, text form and members of loosely typed JSON values.
#include "common_core/core/json_values.hpp"

#include "common_core/core/error.hpp"

namespace korvo::core {

// Decides by stored type alone, with no conversion between types: the texts "0" and "false" are
// true because only emptiness counts, and [0] is true because elements are not looked at.
bool is_truthy(const json::Json& value) {
  switch (value.type()) {
    case json::Json::value_t::boolean:
      return value.get<bool>();
    case json::Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case json::Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case json::Json::value_t::number_float:
      // -0.0 equals 0.0, so it counts as unset.
      return value.get<double>() != 0.0;  // NaN counts as set
    case json::Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case json::Json::value_t::array:
    case json::Json::value_t::object:
      return !value.empty();
    case json::Json::value_t::binary:
      return true;
    case json::Json::value_t::null:
    case json::Json::value_t::discarded:
      return false;
  }
  return false;
}

// Text comes back without quotation marks or escapes at the top level only; inside an array the
// compact writer keeps them, so "a" gives a but ["a"] gives ["a"].
std::string value_text(const json::Json& value) {
  switch (value.type()) {
    case json::Json::value_t::string:
      return value.get<std::string>();
    case json::Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    // Read as unsigned because values above the int64 range, such as 18446744073709551615, would
    // turn negative through the signed branch.
    case json::Json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case json::Json::value_t::number_float:
      return json::format_float(value.get<double>());
    case json::Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case json::Json::value_t::null:
    case json::Json::value_t::discarded:
      return "None";
    default:
      return json::dump_compact(value);
  }
}

// The pointer refers into `body`, so it must not outlive it or be kept across added or removed
// members. A member holding null gives a non-null pointer.
const json::Json* object_member(const json::Json& body, std::string_view key) {
  if (!body.is_object()) throw invalid_input("Pieprasījuma saturam jābūt JSON objektam.");
  auto found = body.find(key);
  return found == body.end() ? nullptr : &*found;
}

}  // namespace korvo::core
