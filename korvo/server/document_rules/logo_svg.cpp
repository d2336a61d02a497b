// A small scanner of SVG markup: it walks tags and attributes the way an
// XML reader splits them, without building a tree, and refuses what could
// run code or fetch something once the logo is shown.
#include "korvo/server/document_rules/logo_svg.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "common_core/core/error.hpp"
#include "common_core/core/text.hpp"

namespace korvo::rules::logo {
namespace {

[[noreturn]] void refuse(const std::string& message) { throw invalid_input(message); }
[[noreturn]] void malformed() { refuse("Logotipa SVG fails nav korekts XML."); }
[[noreturn]] void external_reference() { refuse("Logotipa SVG failā nav atļautas atsauces ārpus faila."); }

// Elements that run code, animate attributes (an animation may set a link
// to a script URL) or embed other documents.
constexpr std::array<std::string_view, 16> FORBIDDEN_ELEMENTS = {
    "script",  "foreignobject", "iframe", "object",  "embed",   "audio",         "video",        "canvas",
    "handler", "listener",      "set",    "animate", "discard", "animatemotion", "animatecolor", "animatetransform",
};

bool is_name_char(char ch) {
  auto byte = static_cast<unsigned char>(ch);
  return std::isalnum(byte) || ch == '_' || ch == '-' || ch == '.' || ch == ':' || byte >= 0x80;
}

bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// The part of a qualified name after its prefix, lower-cased.
std::string local_name(std::string_view name) {
  std::size_t colon = name.rfind(':');
  return text::lower_ascii(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// A digit of a character reference, or -1.
int digit_value(char ch, bool hex) {
  if (text::is_ascii_digit(ch)) return ch - '0';
  char lower = text::lower_ascii(ch);
  if (hex && lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// `value` with the XML character references and the five predefined
// entities replaced; any other entity is refused (none can be declared).
std::string decoded(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '&') {
      out += value[i];
      continue;
    }
    std::size_t end = value.find(';', i);
    if (end == std::string_view::npos) malformed();
    std::string_view entity = value.substr(i + 1, end - i - 1);
    i = end;
    if (entity == "amp")
      out += '&';
    else if (entity == "lt")
      out += '<';
    else if (entity == "gt")
      out += '>';
    else if (entity == "quot")
      out += '"';
    else if (entity == "apos")
      out += '\'';
    else if (entity.size() >= 2 && entity[0] == '#') {
      bool hex = entity[1] == 'x';
      std::string_view digits = entity.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 6) malformed();
      unsigned long code = 0;
      for (char ch : digits) {
        int digit = digit_value(ch, hex);
        if (digit < 0) malformed();
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
      }
      // Only what the checks below look at matters: ASCII as itself, the
      // rest as a placeholder letter.
      out += code > 0 && code < 0x80 ? static_cast<char>(code) : 'x';
    } else {
      malformed();
    }
  }
  return out;
}

// Style text and attribute values: url() only to "#…", no @import, no CSS
// escapes (which could spell either), no script URLs.
void check_references_in(std::string_view raw) {
  std::string value = text::lower_ascii(raw);
  if (value.find('\\') != std::string::npos || value.find("@import") != std::string::npos) external_reference();
  if (value.find("javascript:") != std::string::npos) external_reference();
  for (std::size_t at = value.find("url("); at != std::string::npos; at = value.find("url(", at + 4)) {
    std::size_t target = at + 4;
    while (target < value.size() && (is_blank(value[target]) || value[target] == '"' || value[target] == '\'')) {
      ++target;
    }
    if (target >= value.size() || value[target] != '#') external_reference();
  }
}

void check_attribute(std::string_view name, std::string_view raw_value) {
  std::string local = local_name(name);
  if (local.starts_with("on")) {
    refuse("Logotipa SVG failā nav atļauti notikumu atribūti (" + std::string(name) + ").");
  }
  std::string value = decoded(raw_value);
  if (local == "href" || local == "src") {
    std::string target = text::strip(value);
    if (!target.empty() && target[0] != '#') external_reference();
  }
  check_references_in(value);
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void run() {
    while (true) {
      std::size_t open = text_.find('<', at_);
      check_text(text_.substr(at_, open == std::string_view::npos ? std::string_view::npos : open - at_));
      if (open == std::string_view::npos) break;
      at_ = open;
      if (starts("<!--")) {
        skip_past("-->");
      } else if (starts("<![CDATA[")) {
        std::size_t end = text_.find("]]>", at_);
        if (end == std::string_view::npos) malformed();
        check_references_in(text_.substr(at_, end - at_));
        at_ = end + 3;
      } else if (starts("<!") || (starts("<?") && !(at_ == 0 && starts_declaration()))) {
        refuse("Logotipa SVG failā nav atļautas DOCTYPE deklarācijas un apstrādes instrukcijas.");
      } else if (starts("<?")) {
        skip_past("?>");
      } else if (starts("</")) {
        end_tag();
      } else {
        start_tag();
      }
    }
    if (!seen_root_ || !open_.empty()) malformed();
  }

 private:
  bool starts(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

  bool starts_declaration() const { return starts("<?xml") && at_ + 5 < text_.size() && is_blank(text_[at_ + 5]); }

  void skip_past(std::string_view end) {
    std::size_t found = text_.find(end, at_);
    if (found == std::string_view::npos) malformed();
    at_ = found + end.size();
  }

  void skip_blanks() {
    while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
  }

  std::string_view name() {
    std::size_t begin = at_;
    while (at_ < text_.size() && is_name_char(text_[at_])) ++at_;
    if (at_ == begin) malformed();
    return text_.substr(begin, at_ - begin);
  }

  // Text between tags: nothing outside the root, and style sheets checked.
  void check_text(std::string_view content) {
    if (open_.empty()) {
      if (!std::all_of(content.begin(), content.end(), is_blank)) malformed();
      return;
    }
    if (open_.back() == "style") check_references_in(decoded(content));
  }

  void start_tag() {
    ++at_;
    std::string_view element = name();
    std::string local = local_name(element);
    if (open_.empty()) {
      if (seen_root_) malformed();
      if (local != "svg") refuse("Logotipa SVG faila saknes elementam jābūt <svg>.");
      seen_root_ = true;
    }
    if (std::find(FORBIDDEN_ELEMENTS.begin(), FORBIDDEN_ELEMENTS.end(), local) != FORBIDDEN_ELEMENTS.end()) {
      refuse("Logotipa SVG failā nav atļauts elements <" + std::string(element) + ">.");
    }
    while (true) {
      skip_blanks();
      if (starts("/>")) {
        at_ += 2;
        return;
      }
      if (starts(">")) {
        ++at_;
        open_.push_back(local);
        return;
      }
      std::string_view attribute = name();
      skip_blanks();
      if (!starts("=")) malformed();
      ++at_;
      skip_blanks();
      if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) malformed();
      char quote = text_[at_++];
      std::size_t end = text_.find(quote, at_);
      if (end == std::string_view::npos) malformed();
      std::string_view value = text_.substr(at_, end - at_);
      if (value.find('<') != std::string_view::npos) malformed();
      check_attribute(attribute, value);
      at_ = end + 1;
    }
  }

  void end_tag() {
    at_ += 2;
    std::string local = local_name(name());
    skip_blanks();
    if (!starts(">") || open_.empty() || open_.back() != local) malformed();
    ++at_;
    open_.pop_back();
  }

  std::string_view text_;
  std::size_t at_ = 0;
  bool seen_root_ = false;
  std::vector<std::string> open_;  // local names of the open elements
};

}  // namespace

void check_logo_svg(std::string_view svg) {
  svg = text::without_byte_order_mark(svg);
  if (!text::is_valid_utf8(svg) || svg.find('\0') != std::string_view::npos) {
    refuse("Logotipa SVG failam jābūt UTF-8 tekstam.");
  }
  Scanner(svg).run();
}

}  // namespace korvo::rules::logo
