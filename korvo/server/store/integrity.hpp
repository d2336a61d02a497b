// The Latvian message for a database constraint violation: the texts that
// name this store's tables and columns.
#pragma once

#include <string>
#include <string_view>

namespace korvo::store {

// Looks for known table and column names in SQLite's constraint message
// (lower-cased) and gives the message a user can act on.
std::string integrity_message(std::string_view engine_message);

}  // namespace korvo::store
