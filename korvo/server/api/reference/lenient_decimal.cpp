// The lenient decimal reading of settings values.
#include "korvo/server/api/reference/lenient_decimal.hpp"

#include <string>
#include <string_view>

#include "common_core/core/json_values.hpp"
#include "common_core/core/text.hpp"

namespace korvo::api {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

core::Decimal D(const json::Json& value) {
  if (value.is_null()) return core::Decimal();
  // Booleans read as "True"/"False" and arrays as their JSON text: neither parses.
  std::string raw = core::value_text(value);
  replace_all(raw, ",", ".");
  replace_all(raw, "€", "");
  auto number = core::Decimal::parse(text::strip(raw));
  // Not-a-number and infinity would make every later calculation with the
  // rate fail, so they count as unreadable too.
  if (!number || !number->is_finite()) return core::Decimal();
  return *number;
}

}  // namespace korvo::api
