// Readers of the details of a party: bounded texts, e-mail, phone, VAT
// payer number and personal code.
#include "korvo/server/document_rules/party_fields.hpp"

#include "common_core/core/error.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/text.hpp"

namespace korvo::rules::party {
namespace {

// Turns JSON values into the texts that are stored for a party. A Field couples a key with a
// reader, built by text_of_at_most or text_by; both go through bounded_text, which checks the
// type, trims and limits the length before a rule sees the text. read_fields applies such a table
// to an object and ties a failure to its key. The rules return an empty text unchanged, so whether
// a value is mandatory is decided elsewhere.
bool is_ascii_letter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// `text` with every white-space character removed.
std::string without_blanks(std::string_view text) {
  std::string compact;
  for (char ch : text::collapse_spaces(text)) {
    if (ch != ' ') compact += ch;
  }
  return compact;
}

}  // namespace

Field::Reader text_of_at_most(std::size_t limit) {
  return [limit](const Json& value, const std::string& name) { return bounded_text(value, name, limit); };
}

// The 400 is a ceiling on the typed text, blanks inside it included, and is applied before the
// rule compacts it and sets its own tighter limit.
Field::Reader text_by(std::string (*rule)(std::string_view)) {
  return [rule](const Json& value, const std::string& name) { return rule(bounded_text(value, name, 400)); };
}

std::vector<std::pair<std::string, std::string>> read_fields(const std::vector<Field>& fields, const Json& body) {
  std::vector<std::pair<std::string, std::string>> read;
  for (const Field& field : fields) {
    const Json* value = core::object_member(body, field.name);
    // An absent key yields no pair, while a key with an empty text yields a pair with "", so the
    // caller can tell "not sent" from "cleared".
    if (!value) continue;
    try {
      read.emplace_back(field.name, field.read(*value, field.name));
    } catch (const Error& error) {
      // A field that the reader has already named is kept; otherwise the table's key is filled in.
      throw error.field().empty() ? error.about(field.name) : error;
    }
  }
  return read;
}

std::string bounded_text(const Json& value, std::string_view key, std::size_t max_code_points) {
  if (!value.is_string()) throw invalid_input("Laukā \"" + std::string(key) + "\" jābūt tekstam.");
  std::string stripped = text::strip(value.get_ref<const std::string&>());
  // Counted after trimming and in code points, not bytes: "ā" counts as one although UTF-8 stores
  // it in two bytes.
  if (text::code_points(stripped) > max_code_points) {
    throw invalid_input("Lauks \"" + std::string(key) + "\" nedrīkst pārsniegt " + std::to_string(max_code_points) +
                        " rakstzīmes.");
  }
  return stripped;
}

std::string email_address(std::string_view text) {
  std::string address = text::strip(text);
  if (address.empty()) return address;
  auto refuse = [] { return invalid_input("E-pasta adrese nav pareiza."); };
  if (address.size() > 254) throw refuse();
  // Read as unsigned char so that UTF-8 bytes from 0x80 up pass; as a signed char they would be
  // negative and fail the test for control characters.
  for (unsigned char ch : address) {
    if (ch <= ' ' || ch == 0x7F) throw refuse();
  }
  std::size_t at = address.find('@');
  if (at == std::string::npos || at == 0 || address.find('@', at + 1) != std::string::npos) throw refuse();
  std::string_view domain = std::string_view(address).substr(at + 1);
  std::size_t dot = domain.find('.');
  if (dot == std::string_view::npos || dot == 0 || domain.back() == '.') throw refuse();
  return address;
}

// The punctuation is only checked, not removed: the number is returned as typed apart from the
// trimming. Between 3 and 20 digits are needed.
std::string phone_number(std::string_view text) {
  std::string number = text::strip(text);
  if (number.empty()) return number;
  std::size_t digits = 0;
  for (char ch : number) {
    if (text::is_ascii_digit(ch)) {
      ++digits;
    } else if (ch != ' ' && ch != '+' && ch != '-' && ch != '(' && ch != ')' && ch != '/' && ch != '.') {
      throw invalid_input("Tālruņa numurs nav pareizs.");
    }
  }
  // A "+" only in front, and a number that is not all punctuation.
  if (digits < 3 || digits > 20 || number.find('+', 1) != std::string::npos) {
    throw invalid_input("Tālruņa numurs nav pareizs.");
  }
  return number;
}

std::string vat_number(std::string_view text) {
  std::string compact = text::upper_ascii(without_blanks(text));
  if (compact.empty()) return compact;
  bool sound =
      compact.size() >= 4 && compact.size() <= 15 && is_ascii_letter(compact[0]) && is_ascii_letter(compact[1]);
  // Starts after the two letters; the short-circuit on sound also keeps the loop from running when
  // the length or the prefix has failed.
  for (std::size_t i = 2; sound && i < compact.size(); ++i) {
    sound = is_ascii_letter(compact[i]) || text::is_ascii_digit(compact[i]);
  }
  if (!sound) throw invalid_input("PVN maksātāja numurs nav pareizs.");
  return compact;
}

std::string customer_vat_number(std::string_view text) {
  std::string compact = vat_number(text);
  // vat_number has already upper-cased the text and removed blanks, so "lv" typed small is caught
  // too. The length 13 is the prefix plus 11 digits; other prefixes keep the general rule.
  if (compact.starts_with("LV")) {
    bool latvian = compact.size() == 13;
    for (std::size_t i = 2; latvian && i < compact.size(); ++i) latvian = text::is_ascii_digit(compact[i]);
    if (!latvian) throw invalid_input("Latvijas PVN maksātāja numurs ir LV un 11 cipari.");
  }
  return compact;
}

std::string personal_code(std::string_view text) {
  std::string compact = without_blanks(text);
  if (compact.empty()) return compact;
  // Only a dash at its proper place is dropped; one elsewhere stays and fails the digit test. Both
  // "12345678901" and "123456-78901" thus come out as "123456-78901", giving one stored spelling.
  if (compact.size() == 12 && compact[6] == '-') compact.erase(6, 1);
  if (compact.size() != 11 || !text::all_ascii_digits(compact)) {
    throw invalid_input("Personas kodam jābūt 11 cipariem (XXXXXX-XXXXX).");
  }
  return compact.substr(0, 6) + "-" + compact.substr(6);
}

std::string masked_personal_code(std::string_view stored) {
  std::string masked(stored);
  std::size_t shown = 0;
  // Walks from the end so that the last two digits stay visible, and leaves other characters
  // alone: "123456-78901" becomes "******-***01". Testing i before decrementing it lets the
  // unsigned index stop at zero, also for an empty text.
  for (std::size_t i = masked.size(); i-- > 0;) {
    if (!text::is_ascii_digit(masked[i])) continue;
    if (shown < 2) {
      ++shown;
    } else {
      masked[i] = '*';
    }
  }
  return masked;
}

}  // namespace korvo::rules::party
