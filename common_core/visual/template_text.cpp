// Reading the composition's files and the text replacements it is made of.
#include "common_core/visual/template_text.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "common_core/core/error.hpp"
#include "common_core/core/text.hpp"

namespace korvo::visual {

namespace fs = std::filesystem;

std::string read_file_bytes(const fs::path& path) {
  std::error_code error;
  // A failed status query also gives false here and is reported as a file not found.
  if (!fs::is_regular_file(path, error)) {
    throw internal_error("Lapas veidošanai vajadzīgais fails nav atrodams: " + path.string());
  }
  // Binary mode keeps the bytes as stored; line endings are changed only in read_text_file.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw internal_error("Lapas veidošanai vajadzīgo failu neizdevās atvērt: " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw internal_error("Lapas veidošanai vajadzīgo failu neizdevās nolasīt: " + path.string());
  return bytes;
}

std::string read_text_file(const fs::path& path) {
  std::string bytes = read_file_bytes(path);
  if (!text::is_valid_utf8(bytes)) {
    throw internal_error("Fails nav UTF-8 teksts: " + path.string());
  }
  std::string result;
  result.reserve(bytes.size());
  // Working byte by byte is sound because in valid UTF-8 the byte of "\r" never occurs inside a
  // longer character.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      result += bytes[i];
      continue;
    }
    result += '\n';
    // Skips the "\n" of a pair so that it is not written twice: "a\r\nb\rc" becomes "a\nb\nc".
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  return result;
}

std::string replace_all(std::string_view text, std::string_view pattern, std::string_view replacement) {
  // An empty pattern would match at `start` without moving it on, and the loop would never end.
  if (pattern.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    std::size_t found = text.find(pattern, start);
    if (found == std::string_view::npos) break;
    result.append(text.substr(start, found - start));
    result.append(replacement);
    // The search goes on behind the match, so matches do not overlap: "aaa" with "aa" replaced by
    // "b" gives "ba".
    start = found + pattern.size();
  }
  result.append(text.substr(start));
  return result;
}

std::string escape_html(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  // A single pass keeps the "&" of an inserted entity from being escaped again: "<&" gives
  // "&lt;&amp;". Bytes of non-ASCII characters reach the default case and stay unchanged.
  for (char ch : text) {
    switch (ch) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      case '"':
        result += "&quot;";
        break;
      case '\'':
        result += "&#x27;";
        break;
      default:
        result += ch;
    }
  }
  return result;
}

}  // namespace korvo::visual
