// The desktop program's folders.
#include "korvo/desktop/launcher/app_paths.hpp"

#include "korvo/server/store/locations.hpp"

#include <system_error>

namespace korvo::desktop {

namespace fs = std::filesystem;

fs::path application_folder(const WindowShell& shell) {
  return shell.per_user_data_base() / "IZARO Product Family" / "KORVO";
}

fs::path executable_folder() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : exe.parent_path();
}

fs::path resource_directory() {
  fs::path own = executable_folder();
  std::error_code error;
  if (!own.empty() && fs::is_directory(own / "static", error)) return own;
  return store::default_resource_root();
}

fs::path common_core_directory() {
  fs::path own = executable_folder();
  std::error_code error;
  if (!own.empty() && fs::is_directory(own / "common_core", error)) return own / "common_core";
  return fs::path(KORVO_COMMON_CORE_DIR);
}

fs::path window_icon() { return common_core_directory() / "brand" / "windows" / "izaro-family.ico"; }

}  // namespace korvo::desktop
