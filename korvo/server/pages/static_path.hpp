// Confinement of "/static/..." paths to the static folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace korvo::pages {

// The file that `rest` (the part of the request path after "/static/", as
// written: not percent-decoded, "/" between folders) names inside
// `static_dir`, with "..", links, absolute and drive-letter parts resolved.
// nullopt when `rest` is empty, when the resolved path lies outside
// `static_dir` or is the folder itself, or when it cannot be resolved. The
// file itself need not exist. Never throws.
std::optional<std::filesystem::path> resolve_static(const std::filesystem::path& static_dir, std::string_view rest);

}  // namespace korvo::pages
