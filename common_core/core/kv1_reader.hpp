// The inner part of the KV1 reader: from the JSON text inside a payload to
// the decoded record (the checks of the eight elements, the calculation and
// the record itself). kv1.cpp peels the outer layers and calls it; the
// writer shares the revision rule.
//
// Two readers give the same result. `read_record` works on a parsed JSON
// value and makes every check in its order, each failure with its message.
// `read_plain_record` reads the text the writer itself produces (compact,
// strings without escapes, items and expenses as positional arrays of
// numbers) straight into the calculation's input, with no JSON tree in
// between; for any other text, or any record that fails a check, it returns
// nothing and the caller falls back on `read_record`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common_core/core/json.hpp"

namespace korvo::core::kv1 {

// The revision as an integer: integers as they are, true 1, false 0, floats
// cut toward zero, texts of an integer with underscores between its digits.
// Throws korvo::Error "Revīzijai jābūt veselam skaitlim.".
std::int64_t revision_or_fail(const json::Json& value);

// The decoded record of a parsed payload value. `source_payload` is the
// trimmed payload text. Throws korvo::Error with the message of the first
// failed check, or ArithmeticError.
json::Json read_record(const json::Json& record, std::string_view source_payload);

// The decoded record of a JSON text in the writer's own form, equal to
// `read_record(json::parse(text), source_payload)`; nothing when the text is
// in any other form, or when a check or the calculation fails (the general
// reader then reports the failure). `text` must be valid UTF-8.
std::optional<json::Json> read_plain_record(std::string_view text, std::string_view source_payload);

}  // namespace korvo::core::kv1
