// Where the page-composition files lie, and the lookup of shared assets.
#include "common_core/visual/assets.hpp"

#include <system_error>

#include "common_core/platform/process_paths.hpp"

namespace korvo::visual {
namespace fs = std::filesystem;

fs::path default_assets_root() {
  fs::path own = platform::executable_directory() / "common_core";
  std::error_code error;
  // With the error_code overload a failed lookup counts as false, so start-up goes on to the next
  // candidate instead of throwing.
  if (fs::is_directory(own / "shared", error)) return own;
  if (auto source = platform::build_source_tree()) return *source / "common_core";
  return own;
}

// Initialised dynamically: static initialisers in other source files must not read it, because the
// order between files is unspecified.
const fs::path ASSETS = default_assets_root();

std::optional<std::string_view> shared_asset_file(std::string_view url_path) {
  for (const auto& asset : PUBLIC_ASSETS) {
    if (asset.url_path == url_path) return asset.file;
  }
  return std::nullopt;
}

}  // namespace korvo::visual
