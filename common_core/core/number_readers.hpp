// The four ways this system reads a decimal number from a request, side by
// side. Their rules differ on purpose, each for what it reads:
//
// | reader          | for                        | "2,5" | "12,50 €" | "1_000" | " 7 " | null | true | failure |
// |-----------------|----------------------------|-------|-----------|---------|-------|------|------|-------------------|
// | dec             | every amount the           | 2.5   | 12.50     | 1000    | 7     | 0    | fails| "Nederīga | | |
// calculation reads          |       |           |         |       |      |      | skaitliska …."    | | stored_number
// | what a work record stores  | fails | fails     | 1000    | 7     | fails| 1    | "<what>: jābūt …" | |
// catalog_price   | a catalog entry's price    | 2.5   | fails     | fails   | 7     | fails| fails| "Laukā …
// skaitlim"| | setting_text    | the calculation settings   | 2.5   | 12.50     | 0       | 7     | 0    | 0    |
// never: 0 instead  |
//
// None accepts NaN or Infinity, and none computes with a coefficient of more
// than Decimal::kMaxDigits digits (the settings rule keeps such a text as
// written). Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "common_core/core/decimal.hpp"
#include "common_core/core/json.hpp"

namespace korvo::core {

// The amount rule: what a user types into an amount field (a decimal comma,
// a euro sign, blanks around, underscores anywhere) or a JSON number (a float
// as its shortest round-trip text, so 0.1 is one tenth). null is 0. Exact.
// Throws korvo::Error "Nederīga skaitliska {field}." for anything else.
Decimal dec(const json::Json& value, std::string_view field = "vērtība");

// The text of dec's refusal for the field word `field`.
std::string number_refusal_text(std::string_view field);

// The decimal that the shortest round-trip text of `value` names (as
// json::format_float writes it): 2.675 is 2.675, not the double's binary value.
Decimal decimal_from_double(double value);

// The storing rule: a JSON number as it is, true/false as 1/0, a text in
// plain decimal notation with a point (sign, exponent, underscores between
// digits and blanks around allowed). Throws korvo::Error "<what>: jābūt
// skaitlim ar punktu kā decimālatdalītāju." for anything else: null, arrays,
// objects, a decimal comma, a euro sign, a value beyond the range of a double.
double stored_number(const json::Json& value, std::string_view what);

// The price rule of catalog entries: a JSON number, or a text whose commas
// become points, read as a decimal number (blanks around allowed). Throws
// korvo::Error "Laukā \"<key>\" jābūt skaitlim." for anything else.
double catalog_price(const json::Json& value, std::string_view key);

// The settings rule, giving the text a setting stores: null is 0; a text as
// it is and a number as its shortest text, every "," made "." and every "€"
// dropped, trimmed; a finite decimal number then gives its
// to-scientific-string form, digits kept as written (however many); what
// does not read as one is "0". Never fails.
std::string setting_text(const json::Json& value);

}  // namespace korvo::core
