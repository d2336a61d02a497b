// The JSON module of the whole system. Values are nlohmann's ordered_json:
// members keep their insertion order, and integers stay apart from floats as
// they were written (1 and 1.0 are different values).
//
// Writers come in the three styles the system uses; every style writes
// non-ASCII characters as UTF-8, escapes only '"', '\\' and control
// characters (\b \f \n \r \t, others as \u00xx in lower-case hex), and writes
// floats in their shortest round-trip form with ".0" on a whole value and an
// exponent below 1e-4 or from 1e16 up (21.0, 0.1, 1e-05, 1e+16, -0.0).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common_core/core/error.hpp"

namespace korvo::json {

using Json = nlohmann::ordered_json;

enum class Style {
  api,       // ", " between elements, ": " after a member name, one line
  compact,   // "," and ":" with no blanks
  indented,  // two-space indentation, ": " after a member name
};

// Writes `value` as JSON text in the given style. Never fails.
std::string dump(const Json& value, Style style);
// The same text appended to `out` (whose room may be reused).
void dump_to(std::string& out, const Json& value, Style style);

inline std::string dump_api(const Json& value) { return dump(value, Style::api); }
inline std::string dump_compact(const Json& value) { return dump(value, Style::compact); }
inline std::string dump_indented(const Json& value) { return dump(value, Style::indented); }

// The shortest text that reads back as `value`, in the float form above.
std::string format_float(double value);

// Appenders of single values in the form every style writes them, for
// writers that produce JSON text straight from their data (a string's bytes
// go over as they are, only the characters above escaped).
void append_string(std::string& out, std::string_view text);
void append_integer(std::string& out, std::int64_t value);
void append_float(std::string& out, double value);

// The deepest nesting of arrays and objects a JSON text may have: far more
// than any document of ours needs, and little enough that no recursive walk
// over a parsed value can exhaust a thread's stack.
inline constexpr int MAX_DEPTH = 256;

// A JSON text that could not be read; what() is a Latvian description of
// what was wrong and at which byte (valid UTF-8, never quoting the input).
// Its kind is internal: a text of the system's own that does not read is
// the system's failure. Where the text comes from a client, the reader of
// the request wraps the description in an error of its own.
class ParseError : public Error {
 public:
  explicit ParseError(const std::string& what) : Error(what, ErrorKind::internal) {}
};

// Parses one JSON value (white space around it allowed, nothing else after
// it). Strings must be valid UTF-8; the tokens NaN and Infinity, a NUL byte
// anywhere, a byte-order mark, numbers beyond the range of a double and
// nesting deeper than MAX_DEPTH are refused. Throws ParseError.
Json parse(std::string_view text);

// The checks `parse` makes before its parser reads the text (NUL bytes, a
// byte-order mark, the nesting depth), for readers that walk the text with
// nlohmann's SAX interface instead. Throws ParseError.
void check_text(std::string_view text);

// check_text of a text read in pieces, one after another: the same failures
// at the same bytes, whatever the pieces. Also tells the longest string
// seen, for readers that bound what one value may cost.
class TextCheck {
 public:
  // Takes the next piece. Throws ParseError as check_text.
  void feed(std::string_view piece);
  // The most bytes between the quotation marks of one string, as written.
  std::uint64_t longest_string() const { return longest_string_; }

 private:
  std::uint64_t offset_ = 0;  // bytes taken so far
  char first_[3] = {};        // the text's first bytes, for the byte-order mark
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;  // the last byte was a backslash in a string
  std::uint64_t string_length_ = 0;
  std::uint64_t longest_string_ = 0;
};

// Throws the ParseError that describes a failure of nlohmann's parser (its
// parse_error or out_of_range exception), for SAX handlers' parse_error().
[[noreturn]] void raise_parse_error(const nlohmann::json::exception& error);

}  // namespace korvo::json
