// Where the page-composition files lie, and the lookup of shared assets.
#include "common_core/visual/assets.hpp"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace korvo::visual {
namespace {

namespace fs = std::filesystem;

fs::path executable_directory() {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return fs::path();
  return fs::path(std::wstring(buffer, length)).parent_path();
#else
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : exe.parent_path();
#endif
}

}  // namespace

fs::path default_assets_root() {
  fs::path exe_dir = executable_directory();
  std::error_code error;
  if (!exe_dir.empty() && fs::is_directory(exe_dir / "common_core" / "shared", error)) {
    return exe_dir / "common_core";
  }
  return fs::path(KORVO_COMMON_CORE_DIR);
}

const fs::path ASSETS = default_assets_root();

std::optional<std::string_view> shared_asset_file(std::string_view url_path) {
  for (const auto& asset : PUBLIC_ASSETS) {
    if (asset.url_path == url_path) return asset.file;
  }
  return std::nullopt;
}

}  // namespace korvo::visual
