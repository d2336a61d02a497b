// Finding customers by a search text: names compare without case and
// without the marks of accented letters ("berzins" finds "Bērziņš"),
// numbers also without the blanks, hyphens, dots and slashes people type
// into them; and the order of names a Latvian reader expects. Pure
// functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common_core/core/json.hpp"

namespace korvo::api {

// The key under which a text is searched: blanks collapsed, marks of
// accented letters removed (ā to a, Č to c, ņ to n), then case folded.
std::string search_key(std::string_view text);

// The key of a number: search_key without blanks, "-", ".", "/".
std::string number_key(std::string_view text);

// A search text as it applies to customers.
class CustomerQuery {
 public:
  explicit CustomerQuery(std::string_view q);
  // True for a text that is empty once trimmed: every customer matches.
  bool empty() const { return text_key_.empty(); }
  // True when the name or registration number holds the text (numbers:
  // also by number_key), or the text is the whole personal code.
  bool matches(std::string_view name, std::string_view reg_number, std::string_view personal_code) const;

 private:
  std::string text_key_;
  std::string number_key_;  // empty unless the text holds a digit
};

// Sorts customer rows by "name" in Latvian alphabetical order (ICU's
// Latvian collation: "Čakste" after "Cukurs", "Ēriks" before "Sandra",
// case after letters), rows of equal names by "id".
void sort_by_name(std::vector<json::Json>& rows);

}  // namespace korvo::api
