// Owner-tagged names and temporary directories on POSIX calls.
#include "korvo/server/data_safety/durable_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common_core/core/error.hpp"

namespace korvo::data_safety {
namespace fs = std::filesystem;

// Writes and reads work-file names that carry a process id, and ties a directory named that way to
// an object's lifetime. The dash added here is the one name_owner demands after the digits, so
// both must change together.
std::string own_name_prefix(std::string_view prefix) { return std::string(prefix) + std::to_string(::getpid()) + "-"; }

std::optional<pid_t> name_owner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // With the prefix "w-", "w-812-a" gives 812, while "w-812", "w--a" and "w-0-a" give nullopt; the
  // end test comes before the read of *end.
  if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-' || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

TempDirectory::TempDirectory(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (own_name_prefix(prefix) + "XXXXXX")).string();
  // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw internal_error(platform_error_text(errno, pattern));
  path_ = buffer.data();
}

TempDirectory::~TempDirectory() {
  // With an error code remove_all reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace korvo::data_safety
