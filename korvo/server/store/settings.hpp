// The settings table: one text value under each key.
#pragma once

#include <string>
#include <string_view>

#include "korvo/server/store/connection.hpp"

namespace korvo::store {

// The stored value text of `key`, or "" when the key is absent.
std::string setting(ClosingConnection& c, std::string_view key);

// Stores `value` under `key` (insert, or replace the existing value).
void set_setting(ClosingConnection& c, std::string_view key, std::string_view value);

}  // namespace korvo::store
