// No-replace renames, owner-tagged names, flushing and temporary
// directories on POSIX calls.
#include "korvo/server/data_safety/durable_file.hpp"

#include "common_core/core/error.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace korvo::data_safety {
namespace fs = std::filesystem;

namespace {

// Opens `path` with `flags` and fsyncs it; used for files and directories.
// File systems that cannot flush a directory say so with EINVAL; there the
// flush is left to the system.
void flush_path(const fs::path& path, int flags, bool directory) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) throw internal_error(platform_error_text(errno, path));
  int rc = ::fsync(fd);
  int saved = errno;
  ::close(fd);
  if (rc == 0 || (directory && (saved == EINVAL || saved == ENOTSUP))) return;
  throw internal_error(platform_error_text(saved, path));
}

}  // namespace

std::string platform_error_text(int error_number, const fs::path& path) {
  return std::string(std::strerror(error_number)) + ": '" + path.string() + "'";
}

bool rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw internal_error(platform_error_text(errno, to));
  // File systems without RENAME_NOREPLACE: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw internal_error(platform_error_text(errno, to));
  }
  ::unlink(from.c_str());
  return true;
}

std::string own_name_prefix(std::string_view prefix) {
  return std::string(prefix) + std::to_string(::getpid()) + "-";
}

std::optional<pid_t> name_owner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-' || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

void flush_file(const fs::path& path) { flush_path(path, O_RDONLY, false); }

void flush_directory(const fs::path& directory) { flush_path(directory, O_RDONLY | O_DIRECTORY, true); }

TempDirectory::TempDirectory(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (own_name_prefix(prefix) + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw internal_error(platform_error_text(errno, pattern));
  path_ = buffer.data();
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace korvo::data_safety
