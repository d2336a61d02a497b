// The file-type filters of the save dialog, given as "label (pattern;...)"
// texts, such as "PDF dokuments (*.pdf)".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvo::desktop {

struct FileType {
  std::string label;                  // "PDF dokuments"
  std::vector<std::string> patterns;  // {"*.pdf"}
};

// Reads one filter text: the label before the last "(", the patterns inside
// it, split at ";" or blanks. A text without parentheses is a label that
// matches every file ("*").
FileType parse_file_type(std::string_view text);

}  // namespace korvo::desktop
