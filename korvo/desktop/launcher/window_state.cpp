// Reading and writing the remembered window geometry.
#include "korvo/desktop/launcher/window_state.hpp"

#include <algorithm>
#include <limits>

#include "common_core/core/json.hpp"
#include "common_core/platform/files.hpp"

namespace korvo::desktop {
namespace {

namespace fs = std::filesystem;

// A coordinate or size as the file holds it: a whole number of a sane range.
std::optional<int> whole_number(const Json& state, const char* name, int low, int high) {
  // The key is tested before it is read, as operator[] on a const object requires the key to
  // exist. A fraction such as 12.0 or a quoted "12" is refused.
  if (!state.contains(name) || !state[name].is_number_integer()) return std::nullopt;
  auto value = state[name].get<long long>();
  // Compared as long long before the cast to int, so 5000000000 is refused instead of wrapping
  // into a plausible coordinate.
  if (value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

fs::path window_state_path(const fs::path& app_folder) { return app_folder / "window-state.json"; }

std::optional<WindowGeometry> read_window_state(const fs::path& path, int min_width, int min_height) {
  constexpr int FAR = 1 << 20;  // beyond any screen, yet no overflow in the shell's sums
  try {
    Json state = json::parse(platform::read_whole_file(path));
    if (!state.is_object()) return std::nullopt;
    auto x = whole_number(state, "x", -FAR, FAR);
    auto y = whole_number(state, "y", -FAR, FAR);
    auto width = whole_number(state, "width", 1, FAR);
    auto height = whole_number(state, "height", 1, FAR);
    if (!x || !y || !width || !height) return std::nullopt;
    // Unlike the four numbers, a missing or non-boolean flag does not discard the state; it counts
    // as not maximized.
    bool maximized = state.contains("maximized") && state["maximized"].is_boolean() && state["maximized"].get<bool>();
    // Raising to the minimum comes after the range check: with a minimum of 800, a stored width of
    // 200 becomes 800, while a stored 0 has already made the whole state invalid.
    return WindowGeometry{*x, *y, std::max(*width, min_width), std::max(*height, min_height), maximized};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void write_window_state(const fs::path& path, const WindowGeometry& geometry) {
  Json state{{"x", geometry.x},
             {"y", geometry.y},
             {"width", geometry.width},
             {"height", geometry.height},
             {"maximized", geometry.maximized}};
  platform::replace_file_atomically(path, json::dump_indented(state), ".izaro-window-");
}

}  // namespace korvo::desktop
