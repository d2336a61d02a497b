// The IBAN rules: normalisation, form and the mod-97 check digits.
#include "korvo/server/document_rules/iban.hpp"

#include "common_core/core/error.hpp"
#include "common_core/core/text.hpp"

namespace korvo::rules::party {
namespace {

// Reduces a typed IBAN to its compact form and tests it in two stages, form first and check digits
// second. The arithmetic relies on the form test having left only digits and capital letters, so
// iban_check_digits_hold repeats that test for direct callers.
bool is_upper_letter(char ch) { return ch >= 'A' && ch <= 'Z'; }
bool is_alphanumeric(char ch) { return is_upper_letter(ch) || text::is_ascii_digit(ch); }

}  // namespace

std::string normalized_iban(std::string_view text) {
  std::string compact;
  for (char ch : text::collapse_spaces(text)) {
    if (ch != ' ') compact += text::upper_ascii(ch);
  }
  return compact;
}

bool has_iban_form(std::string_view iban) {
  if (iban.size() < 15 || iban.size() > 34) return false;
  if (!is_upper_letter(iban[0]) || !is_upper_letter(iban[1])) return false;
  if (!text::is_ascii_digit(iban[2]) || !text::is_ascii_digit(iban[3])) return false;
  for (char ch : iban.substr(4)) {
    if (!is_alphanumeric(ch)) return false;
  }
  return true;
}

bool iban_check_digits_hold(std::string_view iban) {
  if (!has_iban_form(iban)) return false;
  std::string rearranged = std::string(iban.substr(4)) + std::string(iban.substr(0, 4));
  // The remainder digit by digit: the number itself runs to 68 digits.
  int remainder = 0;
  for (char ch : rearranged) {
    int value = text::is_ascii_digit(ch) ? ch - '0' : ch - 'A' + 10;
    // A letter stands for two decimal digits, so it shifts the remainder by 100 instead of 10.
    // Reducing at each step keeps the value small: at most 96 * 100 + 35 = 9635, which leaves 32.
    remainder = (value >= 10 ? remainder * 100 : remainder * 10) + value;
    remainder %= 97;
  }
  return remainder == 1;
}

std::string checked_iban(std::string_view text) {
  std::string iban = normalized_iban(text);
  // An empty field is a valid answer and must leave before the form test, which would refuse it
  // for its length.
  if (iban.empty()) return iban;
  if (!has_iban_form(iban)) throw invalid_input("IBAN nav pareizā formā.");
  if (!iban_check_digits_hold(iban)) throw invalid_input("IBAN kontrolcipari nav pareizi.");
  return iban;
}

}  // namespace korvo::rules::party
