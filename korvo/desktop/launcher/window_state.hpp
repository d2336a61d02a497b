// The desktop window's remembered geometry: a small JSON file in the
// application folder, {"x", "y", "width", "height", "maximized"}, read at
// start and replaced in one atomic step when the window closes.
#pragma once

#include <filesystem>
#include <optional>

#include "korvo/desktop/window_shell/window_shell.hpp"

namespace korvo::desktop {

// <application folder>/window-state.json.
std::filesystem::path window_state_path(const std::filesystem::path& app_folder);

// The geometry in `path`; nothing when the file is missing, unreadable or
// not of that form (a broken file only loses the remembered place). Sizes
// below `min_width` x `min_height` are raised to them.
std::optional<WindowGeometry> read_window_state(const std::filesystem::path& path, int min_width, int min_height);

// Replaces `path` by `geometry` through a temporary file and a rename.
// Throws korvo::Error with the platform's text.
void write_window_state(const std::filesystem::path& path, const WindowGeometry& geometry);

}  // namespace korvo::desktop
