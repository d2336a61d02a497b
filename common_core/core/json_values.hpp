// How the core reads loosely typed JSON values: whether a value counts as
// empty, and the text of a value that is taken as text.
#pragma once

#include <string>

#include "common_core/core/json.hpp"

namespace korvo::core {

// False for null, false, a zero number, an empty text, an empty array or an
// empty object; true for everything else.
bool is_truthy(const json::Json& value);

// A text as it is; an integer as its digits; a float in its shortest
// round-trip form (21.0, 0.1); true, false and null as True, False and None;
// an array or object as its compact JSON text.
std::string value_text(const json::Json& value);

}  // namespace korvo::core
