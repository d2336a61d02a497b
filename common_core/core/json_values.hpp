// How the core reads loosely typed JSON values: whether a value counts as
// empty, the text of a value that is taken as text, and a member of a
// request body.
#pragma once

#include <string>
#include <string_view>

#include "common_core/core/json.hpp"

namespace korvo::core {

// False for null, false, a zero number, an empty text, an empty array or an
// empty object; true for everything else.
bool is_truthy(const json::Json& value);

// A text as it is; an integer as its digits; a float in its shortest
// round-trip form (21.0, 0.1); true, false and null as True, False and None;
// an array or object as its compact JSON text.
std::string value_text(const json::Json& value);

// The member `key` of the request body `body`, or nullptr when it is
// absent. Throws korvo::Error "Pieprasījuma saturam jābūt JSON objektam."
// when the body is no object.
const json::Json* object_member(const json::Json& body, std::string_view key);

}  // namespace korvo::core
