// How the reference-data routes read the members of a JSON request body:
// text that is trimmed, whole numbers and prices. The rules follow what a
// client may send in a loosely typed JSON body: a number where a whole number
// is expected is cut toward zero, a boolean counts as 1 or 0, and text must
// spell the number itself. Every refusal is a korvo::Error naming the member,
// which the routes answer with 400.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common_core/core/json.hpp"

namespace korvo::api::values {

using json::Json;

// The member `key` of the request body, or nullptr when it is absent.
// Throws korvo::Error when the body is not a JSON object.
const Json* member(const Json& body, std::string_view key);

// `value` as text without white space at either end. Throws korvo::Error
// when the value is not text (null and numbers included).
std::string trimmed_text(const Json& value, std::string_view key);

// The member `key` trimmed, or `fallback` (trimmed) when it is absent.
// Throws korvo::Error as trimmed_text.
std::string member_text(const Json& body, std::string_view key, std::string_view fallback = "");

// `value` as a whole number: a JSON number cut toward zero, true 1, false 0,
// text holding a decimal integer (white space around it allowed). Throws
// korvo::Error for null, any other text, arrays, objects and numbers beyond
// 64 bits.
std::int64_t to_integer(const Json& value, std::string_view key);

// As to_integer, except that an empty value (null, false, 0, empty text, an
// empty array or object) gives 0.
std::int64_t to_integer_or_zero(const Json& value, std::string_view key);

}  // namespace korvo::api::values
