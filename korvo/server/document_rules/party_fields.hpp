// The details of a party to a work document (the firm, a customer), read
// from a request: texts of bounded length, e-mail addresses, phone numbers,
// VAT payer numbers and Latvian personal codes. Each reader gives the form
// that is stored (trimmed, normalised; "" for an empty field) and throws
// korvo::Error with a Latvian message naming the field for anything else.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common_core/core/json.hpp"

namespace korvo::rules::party {

using json::Json;

// `value` trimmed, of at most `max_code_points` code points. Throws
// "Laukā "<key>" jābūt tekstam." for a value that is no text and "Lauks
// "<key>" nedrīkst pārsniegt <max> rakstzīmes." for a longer one.
std::string bounded_text(const Json& value, std::string_view key, std::size_t max_code_points);

// An e-mail address, trimmed, checked loosely: one "@" with text on both
// sides, a dot inside the domain, no blanks or control characters, at most
// 254 bytes. Throws "E-pasta adrese nav pareiza.".
std::string email_address(std::string_view text);

// A phone number, trimmed: digits with blanks, "+", "-", "(", ")", "/" and
// "." between them, 3 to 20 digits. Throws "Tālruņa numurs nav pareizs.".
std::string phone_number(std::string_view text);

// A VAT payer number without blanks, upper-cased: a two-letter country
// prefix and 2 to 13 letters or digits (LV40003123456). Throws "PVN
// maksātāja numurs nav pareizs.".
std::string vat_number(std::string_view text);
// A customer's VAT number: as vat_number, and a Latvian one (LV...) is LV
// and 11 digits. Throws korvo::Error "PVN maksātāja numurs nav pareizs." or
// "Latvijas PVN maksātāja numurs ir LV un 11 cipari.".
std::string customer_vat_number(std::string_view text);

// A Latvian personal code: eleven digits, a hyphen after the sixth allowed
// and blanks ignored, stored as "XXXXXX-XXXXX". Throws "Personas kodam
// jābūt 11 cipariem (XXXXXX-XXXXX).".
std::string personal_code(std::string_view text);

// One detail of a party as a request carries it: its name (the body's key,
// and the column or settings key it is stored under) and its reader, given
// the value and that name.
struct Field {
  using Reader = std::function<std::string(const Json& value, const std::string& name)>;
  std::string name;
  Reader read;
};

// A reader of a text of at most `limit` code points (bounded_text).
Field::Reader text_of_at_most(std::size_t limit);

// A reader that hands a text of at most 400 code points to `rule`.
Field::Reader text_by(std::string (*rule)(std::string_view));

// The fields of `fields` that `body` holds, in the order of `fields`, each
// with the form its reader gives; all are read before the caller stores any.
// Throws korvo::Error from the first reader that refuses (about its field),
// or for a body that is no object.
std::vector<std::pair<std::string, std::string>> read_fields(const std::vector<Field>& fields, const Json& body);

// A stored personal code as lists show it: every digit but the last two
// replaced by "*" ("******-***45"); "" stays "".
std::string masked_personal_code(std::string_view stored);

}  // namespace korvo::rules::party
