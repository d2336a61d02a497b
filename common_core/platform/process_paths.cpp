// Process and user folders on Linux.
#include "common_core/platform/process_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace korvo::platform {
namespace fs = std::filesystem;

namespace {

// An unset variable and one set to nothing both come back as "", so callers need a single empty()
// test. The null that getenv gives for an unset name never reaches the std::string constructor,
// which must not receive it.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

fs::path executable_directory() {
  std::error_code error;
  // The error-code overload reports a failed read through `error` instead of throwing, and the
  // empty path then tells default_assets_root to fall back.
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : exe.parent_path();
}

fs::path home_directory() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = ::getpwuid(::getuid())) return entry->pw_dir;
  // Reached only when HOME is unset or empty and the user id has no password entry.
  return fs::current_path();
}

fs::path per_user_data_base() {
  std::string local = environment("LOCALAPPDATA");
  return local.empty() ? home_directory() : fs::path(local);
}

fs::path application_folder(const fs::path& base) { return base / "IZARO Product Family" / "KORVO"; }

}  // namespace korvo::platform
