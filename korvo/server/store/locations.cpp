// Locations of the service's files, worked out from the environment.
#include "korvo/server/store/locations.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace korvo::store {
namespace {

namespace fs = std::filesystem;

// Builds one set of paths from the program's folder and the environment, and keeps it for the
// whole process. The first reader or resource-root change fills it in, while a full replacement
// skips the environment. This mutex guards every access to the kept set, and callers receive
// copies, so a later change does not reach a copy already taken.
std::mutex locations_mutex;
std::optional<Locations> current;

std::string env(const char* name) {
  // getenv gives null for an unset variable, so unset and empty look the same to callers.
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The user's home directory: USERPROFILE on Windows (HOME is no Windows
// variable and may be left over from other tools), HOME elsewhere.
fs::path home_directory() {
#ifdef _WIN32
  return env("USERPROFILE");
#else
  std::string home = env("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = getpwuid(getuid())) return entry->pw_dir;
  return fs::current_path();
#endif
}

fs::path executable_directory() {
  std::error_code error;
#ifdef _WIN32
  wchar_t buffer[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, length)).parent_path();
#else
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  // An empty path tells default_resource_root() that the folder is unknown.
  return error ? fs::path() : exe.parent_path();
#endif
}

Locations make_locations(const fs::path& root, const fs::path& data_root) {
  return Locations{root, data_root, data_root / "data" / "korvo.db", data_root / "backups", root / "static"};
}

}  // namespace

fs::path default_resource_root() {
  fs::path exe_dir = executable_directory();
  std::error_code error;
  // The error_code overloads make a failed lookup count as "not found" instead of throwing.
  if (!exe_dir.empty() && fs::exists(exe_dir / "index.html", error) && fs::is_directory(exe_dir / "static", error)) {
    return exe_dir;
  }
  return fs::path(KORVO_PRODUCT_DIR);
}

Locations locations_from_environment() {
  fs::path root = default_resource_root();
  fs::path data_root = root;
  if (env("IZARO_DESKTOP") == "1") {
    std::string local_app_data = env("LOCALAPPDATA");
    fs::path base = local_app_data.empty() ? home_directory() : fs::path(local_app_data);
    data_root = base / "IZARO Product Family" / "KORVO";
  }
  return make_locations(root, data_root);
}

Locations locations() {
  std::lock_guard lock(locations_mutex);
  if (!current) current = locations_from_environment();
  return *current;
}

void set_resource_root(const fs::path& root) {
  std::lock_guard lock(locations_mutex);
  // Filled in here directly because locations() would lock the same non-recursive mutex again.
  // Without this step the data paths would have no value to keep.
  if (!current) current = locations_from_environment();
  current->root = root;
  current->static_dir = root / "static";
}

void use_locations(const fs::path& root, const fs::path& data_root) {
  std::lock_guard lock(locations_mutex);
  current = make_locations(root, data_root);
}

}  // namespace korvo::store
