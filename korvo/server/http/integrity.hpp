// The Latvian message for a database constraint violation.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace korvo::http {

// Looks for known table and column names in SQLite's constraint message
// (lower-cased) and gives the message a user can act on.
std::string integrity_message(std::string_view engine_message);
std::string integrity_message(const std::exception& error);

}  // namespace korvo::http
