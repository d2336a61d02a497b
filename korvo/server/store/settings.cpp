/*
 * Reads and writes settings rows as text through the caller's connection.
 */
#include "korvo/server/store/settings.hpp"

namespace korvo::store {

std::string setting(ClosingConnection& c, std::string_view key) {
  auto row = c.query_one("SELECT value FROM settings WHERE key = ?", {std::string(key)});
  // A NULL or number also reads as "", just like an absent key or a stored empty text.
  if (!row || !(*row)["value"].is_string()) return "";
  return (*row)["value"].get<std::string>();
}

void set_setting(ClosingConnection& c, std::string_view key, std::string_view value) {
  c.execute("INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            {std::string(key), std::string(value)});
}

}  // namespace korvo::store
