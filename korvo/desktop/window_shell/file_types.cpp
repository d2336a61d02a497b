// Reading the save dialog's file-type filters.
#include "korvo/desktop/window_shell/file_types.hpp"

namespace korvo::desktop {
namespace {

std::string trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// The last "(" and last ")" count, so a label may hold parentheses of its own: "Arhīvs (vecs)
// (*.zip;*.tar)" gives the label "Arhīvs (vecs)" and the patterns "*.zip" and "*.tar".
FileType parse_file_type(std::string_view text) {
  FileType type;
  auto open = text.rfind('(');
  auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    type.label = trim(text);
    type.patterns.emplace_back("*");
    return type;
  }
  type.label = trim(text.substr(0, open));
  std::string_view inside = text.substr(open + 1, close - open - 1);
  std::string current;
  for (char c : inside) {
    if (c == ';' || c == ' ' || c == '\t') {
      // Neighbouring separators, as in "*.a; *.b", leave `current` empty and add no pattern.
      if (!current.empty()) type.patterns.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) type.patterns.push_back(current);
  // Empty parentheses match every file too, so the patterns are never an empty list.
  if (type.patterns.empty()) type.patterns.emplace_back("*");
  return type;
}

}  // namespace korvo::desktop
