// Process and user folders on Linux.
#include "common_core/platform/process_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace korvo::platform {
namespace fs = std::filesystem;

namespace {

// Finds the program's and the user's folders from /proc, marker files, environment variables and
// the password database, trying one source after another until one answers.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

fs::path executable_directory() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : exe.parent_path();
}

std::optional<fs::path> build_source_tree() {
  fs::path folder = executable_directory();
  std::error_code error;
  // A mark beside the executable ends the search, so an installed copy never looks through its
  // parent folders.
  if (folder.empty() || fs::exists(folder / INSTALLED_MARK, error)) return std::nullopt;
  for (; !folder.empty(); folder = folder.parent_path()) {
    std::ifstream mark(folder / SOURCE_TREE_MARK);
    std::string line;
    // The mark's first line is the source tree's path; an empty mark is passed over and the search
    // goes on upwards.
    if (mark && std::getline(mark, line) && !line.empty()) return fs::path(line);
    // The root's parent is the root itself, so without this the loop would not end.
    if (folder == folder.root_path()) break;
  }
  return std::nullopt;
}

fs::path home_directory() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = ::getpwuid(::getuid())) return entry->pw_dir;
  return fs::current_path();
}

fs::path per_user_data_base() {
  std::string local = environment("LOCALAPPDATA");
  return local.empty() ? home_directory() : fs::path(local);
}

fs::path application_folder(const fs::path& base) { return base / "IZARO Product Family" / "KORVO"; }

}  // namespace korvo::platform
