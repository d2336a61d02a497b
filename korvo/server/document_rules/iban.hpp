// International bank account numbers (ISO 13616): the form a user types
// (blanks, lower case) reduced to the electronic form, and the check of its
// two check digits by the mod-97 rule of ISO 7064. Pure functions; safe
// from any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvo::rules::party {

// `text` without white space, ASCII letters upper-cased.
std::string normalized_iban(std::string_view text);

// True when `iban` (normalised) has the IBAN form: two letters, two digits
// and 11 to 30 letters or digits (15 to 34 characters in all).
bool has_iban_form(std::string_view iban);

// True when `iban` has the IBAN form and its check digits hold: with the
// first four characters moved to the end and each letter read as 10 to 35,
// the number leaves 1 when divided by 97.
bool iban_check_digits_hold(std::string_view iban);

// An IBAN field as it is stored: normalised and checked; "" stays "".
// Throws korvo::Error "IBAN nav pareizā formā." or "IBAN kontrolcipari nav
// pareizi.".
std::string checked_iban(std::string_view text);

}  // namespace korvo::rules::party
