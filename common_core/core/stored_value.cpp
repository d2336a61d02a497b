/*
 * Picks the JSON form of a stored value by the type its variant currently holds.
 */
#include "common_core/core/stored_value.hpp"

namespace korvo::core {

json::Json stored_value_json(const StoredValue& value) {
  struct ToJson {
    json::Json operator()(std::monostate) const { return nullptr; }
    // Both branches are int, so the result is a number, not a JSON boolean.
    json::Json operator()(bool flag) const { return flag ? 1 : 0; }
    json::Json operator()(std::int64_t number) const { return number; }
    json::Json operator()(double number) const { return number; }
    json::Json operator()(const std::string& text) const { return text; }
  };
  return std::visit(ToJson{}, value);
}

}  // namespace korvo::core
