// File names of the bridge's saves: the names suggested in the save dialog
// and the extension that a chosen path is given when it lacks it.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "common_core/core/json.hpp"

namespace korvo::desktop {

// The name suggested for a work record's PDF: the document ID as text
// ("KORVO" for null, "", 0, false or an empty array or object), every run of
// \ / : * ? " < > | made one "-", blanks around it removed, "KORVO" when
// nothing is left, ".pdf" appended unless it ends so in any letter case.
std::string pdf_suggested_name(const json::Json& document_id);

// "korvo-export-YYYYmmdd-HHMMSS.json" for the local time `when`.
std::string export_suggested_name(std::time_t when);

// `path` itself when its extension is `extension` (".pdf") in any letter
// case, otherwise `path` with `extension` appended to its whole name
// ("report.txt" becomes "report.txt.pdf").
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

}  // namespace korvo::desktop
