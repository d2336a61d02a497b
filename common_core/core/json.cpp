// JSON writing in the system's three styles, and reading through nlohmann.
//
// The writers append straight into one output string: no value is first
// written to a temporary text of its own, so writing a large answer costs
// little more than the copying of its bytes.
#include "common_core/core/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common_core/core/text.hpp"

namespace korvo::json {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// True for the bytes a JSON string may not hold as they are.
inline bool needs_escape(unsigned char ch) { return ch < 0x20 || ch == '"' || ch == '\\'; }

// True when any of the eight bytes at `at` needs an escape: a byte below
// 0x20, a quotation mark or a backslash (the usual bit tricks: a byte
// borrows from its high bit only where it was below the subtracted value).
inline bool word_needs_escape(const char* at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  auto has_zero_byte = [](std::uint64_t value) { return (value - kOnes) & ~value & kHighBits; };
  std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighBits;
  return (below_space | has_zero_byte(word ^ (kOnes * '"')) | has_zero_byte(word ^ (kOnes * '\\'))) != 0;
}

// Appends to a string through room made ahead in steps: a character or a
// short run goes in with a store, where std::string's own appending is a
// call into its out-of-line code for every character. The string holds the
// written text again when the sink is gone.
class Sink {
 public:
  explicit Sink(std::string& text) : text_(text), start_(text.size()), length_(text.size()) {}
  ~Sink() { text_.resize(length_); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  [[gnu::always_inline]] Sink& operator+=(char ch) {
    if (length_ == text_.size()) grow(1);
    text_.data()[length_++] = ch;
    return *this;
  }
  Sink& operator+=(std::string_view run) {
    append(run.data(), run.size());
    return *this;
  }
  [[gnu::always_inline]] void append(const char* data, std::size_t count) {
    if (text_.size() - length_ < count) grow(count);
    std::memcpy(text_.data() + length_, data, count);
    length_ += count;
  }
  void append(const char* first, const char* last) { append(first, static_cast<std::size_t>(last - first)); }
  void append(std::size_t count, char ch) {
    if (text_.size() - length_ < count) grow(count);
    std::memset(text_.data() + length_, ch, count);
    length_ += count;
  }

 private:
  // At least `count` more, and half again of what this sink has written,
  // so that a long text is grown a logarithmic number of times while the
  // room made (and zero-filled by resize) stays in proportion to it.
  [[gnu::noinline]] void grow(std::size_t count) {
    text_.resize(length_ + std::max({count, kStep, (length_ - start_) / 2}));
  }

  static constexpr std::size_t kStep = 256;
  std::string& text_;
  std::size_t start_;   // the text's length before this sink
  std::size_t length_;  // of the text written; the string's size is the room
};

template <class Out>
void write_string(Out& out, std::string_view text) {
  out += '"';
  const char* run = text.data();
  const char* end = run + text.size();
  for (const char* at = run; at != end; ++at) {
    // Eight plain bytes at a time, the common case.
    while (end - at >= 8 && !word_needs_escape(at)) at += 8;
    if (at == end) break;
    auto ch = static_cast<unsigned char>(*at);
    if (!needs_escape(ch)) continue;
    // Plain bytes go over in runs; only the escaped ones one by one.
    out.append(run, static_cast<std::size_t>(at - run));
    run = at + 1;
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', HEX_DIGITS[ch >> 4], HEX_DIGITS[ch & 0xF]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out += '"';
}

template <class Out, class Integer>
void write_integer(Out& out, Integer value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Writes a value of whole cents below 10^13 and returns true; false for any
// other value. Such a value is n / 100 for an integer n of at most 15
// digits, and a double keeps 15 digits of every decimal in its normal
// range, so no other decimal of as few digits reads back as the same double:
// the cents, trailing zero dropped, are its shortest round-trip text.
template <class Out>
bool write_cents(Out& out, double value) {
  if (value == 0 || !(std::fabs(value) < 1e13)) return false;
  long long cents = std::llround(value * 100);
  if (static_cast<double>(cents) / 100.0 != value) return false;  // the division rounds correctly
  if (cents < 0) {
    out += '-';
    cents = -cents;
  }
  write_integer(out, cents / 100);
  auto fraction = static_cast<int>(cents % 100);
  out += '.';
  out += static_cast<char>('0' + fraction / 10);
  if (fraction % 10 != 0) out += static_cast<char>('0' + fraction % 10);
  return true;
}

// Appends the float form of `value` (see format_float) to `out`.
template <class Out>
void write_float(Out& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "Infinity" : "-Infinity";
    return;
  }
  // Most amounts are whole cents, which need no search for their digits.
  if (write_cents(out, value)) return;

  // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)xx[x].
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const char* at = buffer;
  const char* end = result.ptr;
  if (*at == '-') {
    out += '-';
    ++at;
  }
  char digits[32];
  std::size_t count = 0;
  for (; at != end && *at != 'e'; ++at) {
    if (*at != '.') digits[count++] = *at;
  }
  // `at` is on the 'e'; then comes the exponent's sign and its digits.
  bool negative_exponent = at + 1 < end && at[1] == '-';
  int exponent = 0;
  for (const char* digit = at + 2; digit < end; ++digit) exponent = exponent * 10 + (*digit - '0');
  if (negative_exponent) exponent = -exponent;

  if (exponent < -4 || exponent >= 16) {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits + 1, count - 1);
    }
    out += 'e';
    out += negative_exponent ? '-' : '+';
    int magnitude = negative_exponent ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    write_integer(out, magnitude);
  } else if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, count);
  } else {
    auto integer_digits = static_cast<std::size_t>(exponent) + 1;
    if (count <= integer_digits) {
      out.append(digits, count);
      out.append(integer_digits - count, '0');
      out += ".0";
    } else {
      out.append(digits, integer_digits);
      out += '.';
      out.append(digits + integer_digits, count - integer_digits);
    }
  }
}

struct Writer {
  Style style;
  Sink out;

  void newline(int depth) {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
  }

  void separator() {
    if (style == Style::api) {
      out += ", ";
    } else {
      out += ',';
    }
  }

  void key_separator() {
    if (style == Style::compact) {
      out += ':';
    } else {
      out += ": ";
    }
  }

  void write(const Json& value, int depth) {
    switch (value.type()) {
      case Json::value_t::null:
        out += "null";
        break;
      case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
      case Json::value_t::number_integer:
        write_integer(out, value.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        write_integer(out, value.get<std::uint64_t>());
        break;
      case Json::value_t::number_float:
        write_float(out, value.get<double>());
        break;
      case Json::value_t::string:
        write_string(out, value.get_ref<const std::string&>());
        break;
      case Json::value_t::array:
        write_array(value.get_ref<const Json::array_t&>(), depth);
        break;
      case Json::value_t::object:
        write_object(value.get_ref<const Json::object_t&>(), depth);
        break;
      case Json::value_t::binary:
      case Json::value_t::discarded:
        out += "null";
        break;
    }
  }

  void write_array(const Json::array_t& array, int depth) {
    if (array.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& element : array) {
      if (!first) separator();
      first = false;
      if (style == Style::indented) newline(depth + 1);
      write(element, depth + 1);
    }
    if (style == Style::indented) newline(depth);
    out += ']';
  }

  void write_object(const Json::object_t& object, int depth) {
    if (object.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, element] : object) {
      if (!first) separator();
      first = false;
      if (style == Style::indented) newline(depth + 1);
      write_string(out, key);
      key_separator();
      write(element, depth + 1);
    }
    if (style == Style::indented) newline(depth);
    out += '}';
  }
};

}  // namespace

void append_string(std::string& out, std::string_view text) { write_string(out, text); }
void append_integer(std::string& out, std::int64_t value) { write_integer(out, value); }
void append_float(std::string& out, double value) { write_float(out, value); }

std::string format_float(double value) {
  std::string text;
  write_float(text, value);
  return text;
}

std::string dump(const Json& value, Style style) {
  std::string text;
  dump_to(text, value, style);
  return text;
}

void dump_to(std::string& out, const Json& value, Style style) {
  Writer writer{style, Sink(out)};
  writer.write(value, 0);
}

namespace {

[[noreturn]] void fail_at(std::string_view what, std::size_t byte) {
  throw ParseError(std::string(what) + " (" + std::to_string(byte) + ". baits).");
}

// The Latvian words for what nlohmann's parser found wrong; its own texts
// name lexer states in English and may quote the bytes it read.
std::string_view describe(std::string_view library_text) {
  struct Known {
    std::string_view needle;
    std::string_view words;
  };
  static constexpr Known KNOWN[] = {
      {"unexpected end of input", "teksts beidzas pirms JSON vērtības beigām"},
      {"expected end of input", "aiz JSON vērtības ir lieki dati"},
      {"ill-formed UTF-8", "teksts nav derīgs UTF-8"},
      {"control character", "teksta virknē ir neatļauta vadības rakstzīme"},
      {"invalid string", "nederīga teksta virkne"},
      {"invalid literal", "nederīga vērtība (atļauti skaitļi, teksti, true, false un null)"},
      {"invalid number", "nederīgs skaitlis"},
      {"number overflow", "skaitlis ir pārāk liels"},
  };
  for (const auto& known : KNOWN) {
    if (library_text.find(known.needle) != std::string_view::npos) return known.words;
  }
  return "sintakses kļūda";
}

}  // namespace

void raise_parse_error(const nlohmann::json::exception& error) {
  std::size_t byte = 0;
  if (const auto* parse_error = dynamic_cast<const nlohmann::json::parse_error*>(&error)) byte = parse_error->byte;
  std::string_view words = describe(error.what());
  if (byte == 0) throw ParseError(std::string(words) + ".");
  fail_at(words, byte);
}

void TextCheck::feed(std::string_view piece) {
  for (char ch : piece) {
    std::uint64_t byte = ++offset_;
    if (byte <= 3) {
      // nlohmann would skip a byte-order mark silently.
      first_[byte - 1] = ch;
      if (byte == 3 && std::string_view(first_, 3) == "\xEF\xBB\xBF") {
        fail_at("teksta sākumā ir baitu secības zīme (BOM)", 1);
      }
    }
    // nlohmann takes a NUL byte for the end of the text, so "{}\0junk"
    // would pass as "{}".
    if (ch == '\0') fail_at("JSON tekstā ir baits 0", byte);
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;  // the escaped character cannot end the string
        ++string_length_;
      } else if (ch == '"') {
        in_string_ = false;
        longest_string_ = std::max(longest_string_, string_length_);
      } else {
        escaped_ = ch == '\\';
        ++string_length_;
      }
      continue;
    }
    if (ch == '"') {
      in_string_ = true;
      string_length_ = 0;
    } else if (ch == '[' || ch == '{') {
      if (++depth_ > MAX_DEPTH) fail_at("pārāk dziļa masīvu un objektu ligzdošana", byte);
    } else if (ch == ']' || ch == '}') {
      --depth_;
    }
  }
}

void check_text(std::string_view text) {
  TextCheck check;
  check.feed(text);
}

Json parse(std::string_view text) {
  check_text(text);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& error) {
    raise_parse_error(error);
  }
}

}  // namespace korvo::json
