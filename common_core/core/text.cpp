// Unicode text helpers on ICU.
#include "common_core/core/text.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace korvo::text {
namespace {

// Decodes the code point at `pos`, moving `pos` past it; ill-formed input
// gives a negative value.
UChar32 next_code_point(std::string_view value, std::size_t& pos) {
  UChar32 code_point;
  auto length = static_cast<int32_t>(value.size());
  auto index = static_cast<int32_t>(pos);
  U8_NEXT(reinterpret_cast<const uint8_t*>(value.data()), index, length, code_point);
  pos = static_cast<std::size_t>(index);
  return code_point;
}

std::string to_utf8(const icu::UnicodeString& value) {
  std::string out;
  value.toUTF8String(out);
  return out;
}

icu::UnicodeString from_utf8(std::string_view value) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(value.data(), static_cast<int32_t>(value.size())));
}

// True when none of the eight bytes at `at` has its high bit set.
bool is_ascii_word(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

// The search form by ICU: decomposed, marks dropped, lower-cased.
std::string search_form_by_icu(std::string_view value) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return lower(value);
  icu::UnicodeString decomposed = decompose->normalize(from_utf8(value), status);
  if (U_FAILURE(status)) return lower(value);
  icu::UnicodeString bare;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 code_point = decomposed.char32At(i);
    if (u_getCombiningClass(code_point) == 0 && u_charType(code_point) != U_NON_SPACING_MARK) bare.append(code_point);
    i += U16_LENGTH(code_point);
  }
  return to_utf8(bare.toLower(icu::Locale::getRoot()));
}

// Code points below U+0250 (ASCII, Latin-1 and Latin Extended-A and -B,
// every letter of Latvian and of its neighbours) are no marks themselves
// and lower-case to no mark, so the search form of a text of them is the
// search forms of its code points one after another: each is made by ICU
// once, and such texts are read without ICU.
constexpr std::size_t kLatinEnd = 0x250;

const std::array<std::string, kLatinEnd>& latin_search_forms() {
  static const std::array<std::string, kLatinEnd> forms = [] {
    std::array<std::string, kLatinEnd> made;
    for (std::size_t code_point = 0; code_point < made.size(); ++code_point) {
      made[code_point] = search_form_by_icu(to_utf8(icu::UnicodeString(static_cast<UChar32>(code_point))));
    }
    return made;
  }();
  return forms;
}

}  // namespace

bool is_space(char32_t code_point) {
  if (code_point < 0x80) {
    // Python counts the information separators U+001C..U+001F as space too.
    return code_point == ' ' || (code_point >= 0x09 && code_point <= 0x0D) ||
           (code_point >= 0x1C && code_point <= 0x1F);
  }
  return u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

std::string_view strip_view(std::string_view value) {
  // Most texts start and end with a visible ASCII character: nothing to remove.
  auto visible_ascii = [](char ch) { return ch > ' ' && ch < 0x7F; };
  if (!value.empty() && visible_ascii(value.front()) && visible_ascii(value.back())) return value;
  std::size_t begin = 0;
  std::size_t end = value.size();
  while (begin < end) {
    std::size_t next = begin;
    UChar32 code_point = next_code_point(value, next);
    if (code_point < 0 || !is_space(static_cast<char32_t>(code_point))) break;
    begin = next;
  }
  // Walk forward to find where the trailing white space starts.
  std::size_t content_end = begin;
  std::size_t pos = begin;
  while (pos < end) {
    UChar32 code_point = next_code_point(value, pos);
    if (code_point < 0 || !is_space(static_cast<char32_t>(code_point))) content_end = pos;
  }
  return value.substr(begin, content_end - begin);
}

std::string strip(std::string_view value) { return std::string(strip_view(value)); }

std::string collapse_spaces(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::size_t pos = 0;
  while (pos < value.size()) {
    // The next run of code points up to a white space (or the end) goes
    // over whole, one blank before it when text came before.
    std::size_t run_start = pos;
    std::size_t run_end = pos;
    while (pos < value.size()) {
      std::size_t start = pos;
      UChar32 code_point = next_code_point(value, pos);
      if (code_point >= 0 && is_space(static_cast<char32_t>(code_point))) {
        run_end = start;
        break;
      }
      run_end = pos;
    }
    if (run_end == run_start) continue;
    if (!out.empty()) out += ' ';
    out.append(value.substr(run_start, run_end - run_start));
  }
  return out;
}

std::string lower(std::string_view value) { return to_utf8(from_utf8(value).toLower(icu::Locale::getRoot())); }

std::string upper(std::string_view value) { return to_utf8(from_utf8(value).toUpper(icu::Locale::getRoot())); }

std::string casefold(std::string_view value) { return to_utf8(from_utf8(value).foldCase(U_FOLD_CASE_DEFAULT)); }

std::size_t code_points(std::string_view value) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < value.size()) {
    next_code_point(value, pos);
    ++count;
  }
  return count;
}

bool is_valid_utf8(std::string_view value) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    // Runs of ASCII go eight bytes at a time: most texts are mostly ASCII.
    while (pos + 8 <= value.size() && is_ascii_word(value.data() + pos)) pos += 8;
    if (pos < value.size() && next_code_point(value, pos) < 0) return false;
  }
  return true;
}

namespace {

// The length of the sequence that `lead` begins, by the bytes ICU takes as
// leads; 0 for a byte that begins none.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// How much of `piece` ends on a sequence boundary: all of it, unless its
// last lead byte (within the last three) begins a sequence longer than
// what is left.
std::size_t complete_length(std::string_view piece) {
  std::size_t size = piece.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    auto byte = static_cast<unsigned char>(piece[size - back]);
    if ((byte & 0xC0) == 0x80) continue;
    std::size_t length = sequence_length(byte);
    return length > back ? size - back : size;
  }
  return size;
}

}  // namespace

bool Utf8Check::feed(std::string_view piece) {
  if (!sound_) return false;
  if (!carried_.empty()) {
    std::size_t length = sequence_length(static_cast<unsigned char>(carried_[0]));
    std::size_t taken = std::min(length - carried_.size(), piece.size());
    carried_.append(piece.substr(0, taken));
    piece.remove_prefix(taken);
    if (carried_.size() < length) return true;
    sound_ = is_valid_utf8(carried_);
    carried_.clear();
    if (!sound_) return false;
  }
  std::size_t complete = complete_length(piece);
  sound_ = is_valid_utf8(piece.substr(0, complete));
  if (sound_) carried_.assign(piece.substr(complete));
  return sound_;
}

std::string repair_utf8(std::string_view value) {
  std::string out;
  std::size_t pos = 0;
  while (pos < value.size()) {
    std::size_t start = pos;
    if (next_code_point(value, pos) < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(value.substr(start, pos - start));
    }
  }
  return out;
}

bool all_ascii_digits(std::string_view value) {
  if (value.empty()) return false;
  for (char ch : value) {
    if (!is_ascii_digit(ch)) return false;
  }
  return true;
}

char lower_ascii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

char upper_ascii(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

std::string lower_ascii(std::string_view value) {
  std::string lowered(value);
  for (char& ch : lowered) ch = lower_ascii(ch);
  return lowered;
}

std::string upper_ascii(std::string_view value) {
  std::string raised(value);
  for (char& ch : raised) ch = upper_ascii(ch);
  return raised;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

namespace {

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += (plus_as_space && ch == '+') ? ' ' : ch;
  }
  return repair_utf8(bytes);
}

std::string search_form(std::string_view value) {
  // Plain ASCII has nothing to decompose and no marks to drop: lower-casing
  // is all, and most searched texts (document IDs, dates, codes) are such.
  if (std::all_of(value.begin(), value.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
    return lower_ascii(value);
  }
  const std::array<std::string, kLatinEnd>& forms = latin_search_forms();
  std::string out;
  out.reserve(value.size());
  std::size_t pos = 0;
  while (pos < value.size()) {
    UChar32 code_point = next_code_point(value, pos);
    if (code_point < 0 || static_cast<std::size_t>(code_point) >= kLatinEnd) return search_form_by_icu(value);
    out += forms[static_cast<std::size_t>(code_point)];
  }
  return out;
}

}  // namespace korvo::text
