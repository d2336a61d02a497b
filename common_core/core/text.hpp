// Unicode text helpers shared by the core and the service. Every text is
// UTF-8. "White space" is Unicode white space as a user expects it (no-break
// space, ideographic space and the like count), the set a Python str.strip()
// removes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvo::text {

// True for a white-space code point.
bool is_space(char32_t code_point);

// `value` without white space at either end.
std::string strip(std::string_view value);
// The same, as a part of `value` itself.
std::string_view strip_view(std::string_view value);

// Stripped, with every inner run of white space replaced by one blank.
std::string collapse_spaces(std::string_view value);

// Full Unicode case mappings (a sharp s upper-cases to "SS").
std::string lower(std::string_view value);
std::string upper(std::string_view value);

// Full Unicode case folding, for comparing names without regard to case.
std::string casefold(std::string_view value);

// The form a search compares: lower-cased and without diacritics, so that
// "briv" finds "Brīvības" and "ZIRGS" finds "žirgs" (decomposed, combining
// marks dropped, composed again).
std::string search_form(std::string_view value);

// Number of code points of a valid UTF-8 text.
std::size_t code_points(std::string_view value);

// True when `value` is well-formed UTF-8.
bool is_valid_utf8(std::string_view value);

// is_valid_utf8 of a text read in pieces, one after another, where a
// sequence may be split between two pieces. Holds at most three bytes of
// its own.
class Utf8Check {
 public:
  // Takes the next piece; false once the text read so far is ill-formed.
  bool feed(std::string_view piece);
  // Whether the whole text was well-formed (false when it ends inside a sequence).
  bool finish() const { return sound_ && carried_.empty(); }

 private:
  std::string carried_;  // the start of a sequence the last piece ended in
  bool sound_ = true;
};

// `value` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view value);

// Percent-decodes `value` as UTF-8 (ill-formed sequences become U+FFFD); with
// `plus_as_space`, "+" stands for a blank as in form data.
std::string percent_decode(std::string_view value, bool plus_as_space = false);

// ASCII-only rules, for protocol words (header names, SQL keywords, column
// names, codes): only A-Z and a-z are mapped and only 0-9 are digits; every
// other byte stays as it is.
inline bool is_ascii_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool all_ascii_digits(std::string_view value);  // false for an empty text
char lower_ascii(char ch);
char upper_ascii(char ch);
std::string lower_ascii(std::string_view value);
std::string upper_ascii(std::string_view value);
bool equals_ascii_ci(std::string_view a, std::string_view b);

// The UTF-8 byte-order mark that a text may begin with.
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// `text` without a leading byte-order mark.
inline std::string_view without_byte_order_mark(std::string_view text) {
  return text.starts_with(BYTE_ORDER_MARK) ? text.substr(BYTE_ORDER_MARK.size()) : text;
}

}  // namespace korvo::text
