// The desktop program's folders.
#include "korvo/desktop/launcher/app_paths.hpp"

#include <system_error>

#include "common_core/platform/process_paths.hpp"
#include "common_core/visual/assets.hpp"
#include "korvo/server/config/service_config.hpp"

namespace korvo::desktop {

namespace fs = std::filesystem;

// Derives each path from a value kept elsewhere: the shell's per-user base, the service's default
// resource root and the configured assets root.
fs::path application_folder(const WindowShell& shell) {
  return platform::application_folder(shell.per_user_data_base());
}

fs::path resource_directory() { return default_resource_root(); }

// Needs config.assets_root filled in, which launch() does before the first start attempt.
fs::path window_icon(const ServiceConfig& config) {
  return config.assets_root / "brand" / "windows" / "izaro-family.ico";
}

}  // namespace korvo::desktop
