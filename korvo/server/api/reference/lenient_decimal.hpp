// The lenient decimal reading of the calculation settings: whatever the page
// sends becomes an exact decimal number, and what cannot be read is 0.
#pragma once

#include "common_core/core/decimal.hpp"
#include "common_core/core/json.hpp"

namespace korvo::api {

// The exact decimal number of a settings value. null is 0; text is taken as
// it is, a JSON number as its shortest decimal text. Every "," becomes ".",
// every "€" is dropped and the text is trimmed. What does not then read as a
// finite decimal number (booleans, "abc", "1.234,56", NaN, Infinity) is 0.
// Never fails.
core::Decimal D(const json::Json& value);

}  // namespace korvo::api
