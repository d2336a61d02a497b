// Group prefixes, code checks and the next free code of a group.
#include "korvo/server/api/catalog/catalog_codes.hpp"

#include <algorithm>

#include "common_core/core/error.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/sequence_number.hpp"
#include "common_core/core/text.hpp"

namespace korvo::api {
namespace {

constexpr std::size_t MAX_PREFIX_LENGTH = 12;

// Bytes of a multi-byte UTF-8 letter such as "Ā" match none of these ranges, so an accepted prefix
// is pure ASCII and its byte count equals its character count.
bool is_prefix_char(char ch) { return (ch >= 'A' && ch <= 'Z') || text::is_ascii_digit(ch) || ch == '_' || ch == '-'; }

// A client's prefix or code as text: empty values become "", then trimmed,
// upper-cased and without blanks (other white space stays).
std::string cleaned(const json::Json& value) {
  std::string raw = core::is_truthy(value) ? core::value_text(value) : std::string();
  std::string upper = text::upper(text::strip(raw));
  // strip() has only trimmed the ends; this drops the inner blanks too, so " sa nt.7 " becomes
  // "SANT.7".
  upper.erase(std::remove(upper.begin(), upper.end(), ' '), upper.end());
  return upper;
}

}  // namespace

std::string normalize_prefix(const json::Json& value) {
  std::string prefix = cleaned(value);
  // all_of holds for an empty string, so emptiness needs its own test.
  bool valid = !prefix.empty() && prefix.size() <= MAX_PREFIX_LENGTH &&
               std::all_of(prefix.begin(), prefix.end(), is_prefix_char);
  if (!valid) throw invalid_input("Grupas prefiksā drīkst izmantot A–Z, ciparus, _ un -. Maksimums 12 zīmes.");
  return prefix;
}

std::string validate_catalog_code(const json::Json& value, std::string_view prefix) {
  std::string code = cleaned(value);
  if (code.empty()) return code;
  // The point belongs to the compared head, so with prefix "SANT" the code "SANTA.1" is refused.
  std::string head = std::string(prefix) + ".";
  if (code.compare(0, head.size(), head) != 0) {
    throw invalid_input("Kataloga kodam jābūt izvēlētās grupas prefiksā " + std::string(prefix) + ".");
  }
  if (!text::all_ascii_digits(std::string_view(code).substr(head.size()))) {
    throw invalid_input("Aiz grupas prefiksa jābūt skaitliskam ieraksta numuram, piem., " + std::string(prefix) +
                        ".1.");
  }
  // The digits stay as sent: "SANT.007" keeps its zeros.
  return code;
}

// Reads the group's current rows and reserves nothing, so post_catalog calls it after begin_write
// and inserts in the same transaction.
std::string next_catalog_code(store::ClosingConnection& c, std::int64_t group_id) {
  auto group = c.query_one("SELECT prefix FROM catalog_groups WHERE id = ?", {group_id});
  if (!group) throw invalid_input("Izvēlētā kataloga grupa nav atrasta.");
  std::string prefix = core::value_text((*group)["prefix"]);

  core::LargestNumber largest;
  for (const auto& row : c.query("SELECT code FROM catalog WHERE group_id = ?", {group_id})) {
    if (!row["code"].is_string()) continue;
    std::string_view code = row["code"].get_ref<const std::string&>();
    // The length test must come first: it keeps the index in range and skips a bare "SANT.", which
    // has no number.
    if (code.size() <= prefix.size() + 1 || code[prefix.size()] != '.') continue;
    if (!text::equals_ascii_ci(code.substr(0, prefix.size()), prefix)) continue;
    largest.offer(code.substr(prefix.size() + 1));
  }
  // Gaps are not refilled: SANT.2 and SANT.10 give SANT.11.
  return prefix + "." + largest.next();
}

}  // namespace korvo::api
