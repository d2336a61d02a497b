// Group prefixes, code checks and the next free code of a group.
#include "korvo/server/api/catalog/catalog_codes.hpp"

#include <algorithm>

#include "common_core/core/error.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/text.hpp"

namespace korvo::api {
namespace {

constexpr std::size_t MAX_PREFIX_LENGTH = 12;

bool is_ascii_digit(char ch) { return ch >= '0' && ch <= '9'; }

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

bool is_prefix_char(char ch) { return (ch >= 'A' && ch <= 'Z') || is_ascii_digit(ch) || ch == '_' || ch == '-'; }

char ascii_lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// A client's prefix or code as text: empty values become "", then trimmed,
// upper-cased and without blanks (other white space stays).
std::string cleaned(const json::Json& value) {
  std::string raw = core::is_truthy(value) ? core::value_text(value) : std::string();
  std::string upper = text::upper(text::strip(raw));
  upper.erase(std::remove(upper.begin(), upper.end(), ' '), upper.end());
  return upper;
}

// Digit strings without leading zeros compared as numbers.
bool number_less(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string without_leading_zeros(std::string_view digits) {
  auto first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

std::string plus_one(std::string digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return digits;
    }
    *it = '0';
  }
  return "1" + digits;
}

}  // namespace

std::string normalize_prefix(const json::Json& value) {
  std::string prefix = cleaned(value);
  bool valid = !prefix.empty() && prefix.size() <= MAX_PREFIX_LENGTH &&
               std::all_of(prefix.begin(), prefix.end(), is_prefix_char);
  if (!valid) throw Error("Grupas prefiksā drīkst izmantot A–Z, ciparus, _ un -. Maksimums 12 zīmes.");
  return prefix;
}

std::string validate_catalog_code(const json::Json& value, std::string_view prefix) {
  std::string code = cleaned(value);
  if (code.empty()) return code;
  std::string head = std::string(prefix) + ".";
  if (code.compare(0, head.size(), head) != 0) {
    throw Error("Kataloga kodam jābūt izvēlētās grupas prefiksā " + std::string(prefix) + ".");
  }
  if (!all_digits(std::string_view(code).substr(head.size()))) {
    throw Error("Aiz grupas prefiksa jābūt skaitliskam ieraksta numuram, piem., " + std::string(prefix) + ".1.");
  }
  return code;
}

std::string next_catalog_code(store::ClosingConnection& c, std::int64_t group_id) {
  auto group = c.query_one("SELECT prefix FROM catalog_groups WHERE id = ?", {group_id});
  if (!group) throw Error("Izvēlētā kataloga grupa nav atrasta.");
  std::string prefix = core::value_text((*group)["prefix"]);

  std::string highest = "0";
  for (const auto& row : c.query("SELECT code FROM catalog WHERE group_id = ?", {group_id})) {
    if (!row["code"].is_string()) continue;
    std::string_view code = row["code"].get_ref<const std::string&>();
    if (code.size() <= prefix.size() + 1 || code[prefix.size()] != '.') continue;
    if (!equal_ignoring_ascii_case(code.substr(0, prefix.size()), prefix)) continue;
    std::string_view digits = code.substr(prefix.size() + 1);
    if (!all_digits(digits)) continue;
    std::string number = without_leading_zeros(digits);
    if (number_less(highest, number)) highest = number;
  }
  return prefix + "." + plus_one(highest);
}

}  // namespace korvo::api
