// A value as a database row stores it, typed: null, a truth value (stored as
// 1 or 0), a whole number, a double or a text. What a record's values bind
// as and read back as, without a detour through JSON.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "common_core/core/json.hpp"

namespace korvo::core {

using StoredValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// The value as the row objects of a query show it (a truth value as 1 or 0).
json::Json stored_value_json(const StoredValue& value);

}  // namespace korvo::core
