// The service's folders from the program's location and the environment.
#include "korvo/server/config/service_config.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "common_core/core/text.hpp"
#include "common_core/platform/files.hpp"
#include "common_core/platform/process_paths.hpp"
#include "common_core/visual/assets.hpp"

namespace korvo {
namespace fs = std::filesystem;

// Works out where the service's files lie and closes its data folders to other accounts.
// config_from_environment settles the resource folder first, because data_root_from_environment
// examines it to choose between that folder and the user's application folder. The std::filesystem
// checks take an error_code, so a path that cannot be examined counts as a no instead of throwing.
fs::path default_resource_root() {
  fs::path exe_dir = platform::executable_directory();
  std::error_code error;
  if (!exe_dir.empty() && fs::exists(exe_dir / "index.html", error) && fs::is_directory(exe_dir / "static", error)) {
    return exe_dir;
  }
  if (auto source = platform::build_source_tree()) return *source / "korvo";
  return exe_dir;
}

bool is_installed_layout(const fs::path& resource_root) {
  std::error_code error;
  if (fs::exists(resource_root / INSTALLED_MARK, error)) return true;
  // access() also fails for a missing path, so without the directory test a folder that does not
  // exist would count as installed.
  return fs::is_directory(resource_root, error) && ::access(resource_root.c_str(), W_OK) != 0;
}

fs::path data_root_from_environment(const fs::path& resource_root) {
  const char* desktop = std::getenv("IZARO_DESKTOP");
  // getenv gives null for an unset variable, and a std::string must not be built from null, so the
  // pointer is tested first.
  bool in_user_folder = (desktop && std::string(desktop) == "1") || is_installed_layout(resource_root);
  if (in_user_folder) return platform::application_folder(platform::per_user_data_base());
  return resource_root;
}

void make_data_folders_private(const ServiceConfig& config) {
  std::error_code error;
  // The text comparison needs no existing folder; equivalent() also catches one directory reached
  // by two paths, such as through a link.
  bool own_data_root = config.data_root.lexically_normal() != config.resource_root.lexically_normal() &&
                       !fs::equivalent(config.data_root, config.resource_root, error);
  std::vector<fs::path> folders = {config.db().parent_path(), config.backups(), config.automatic_backups()};
  if (own_data_root) {
    platform::create_private_directories(config.data_root);
    folders.insert(folders.begin(), config.data_root);
  }
  for (const auto& folder : folders) {
    platform::create_private_directories(folder);
    platform::restrict_to_owner(folder);
    // The data directory of its own also holds what the desktop program
    // writes beside the data (its log, the window's place).
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      // is_regular_file follows links, so a link to a file passes it and needs the second test to
      // be left out.
      std::error_code ignored;
      if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored)) platform::restrict_to_owner(entry.path());
    }
  }
}

ServiceConfig config_from_environment() {
  fs::path resource_root = default_resource_root();
  return ServiceConfig{resource_root, data_root_from_environment(resource_root), visual::default_assets_root()};
}

std::optional<core::WholeNumber> port_from_environment() {
  const char* raw = std::getenv("KORVO_PORT");
  // Only an unset variable gives the default; one set to blanks still goes to the reader, as empty
  // text.
  if (!raw) return core::WholeNumber{false, 8765, false};
  return core::read_whole_number(text::strip(raw));
}

}  // namespace korvo
