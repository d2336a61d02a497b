// Group prefixes and catalog codes: the prefix form a group is stored with,
// the check of a code a client sends, and the next free code of a group.
//
// A group prefix is 1 to 12 characters of A-Z, 0-9, "_" and "-". A catalog
// code is the prefix, a point and decimal digits (SANT.1, SANT.007).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common_core/core/json.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

// The group prefix made from a client's value (null for an absent one):
// trimmed, upper-cased, every blank removed. Throws korvo::Error with the
// prefix message when the result is not 1 to 12 allowed characters.
std::string normalize_prefix(const json::Json& value);

// The client's code cleaned like a prefix, or "" when no code was given (the
// caller then assigns the next one). Throws korvo::Error when the code does
// not start with `prefix` and a point, or when digits do not follow it.
std::string validate_catalog_code(const json::Json& value, std::string_view prefix);

// The prefix of group `group_id`, a point and one more than the highest
// number among the group's codes of that form (1 when there is none). Throws
// korvo::Error when the group does not exist.
std::string next_catalog_code(store::ClosingConnection& c, std::int64_t group_id);

}  // namespace korvo::api
