// Atomic replacement of a file through a flushed temporary file.
#include "korvo/desktop/bridge/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace korvo::desktop {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Closes the descriptor and removes the temporary file unless it was renamed.
struct TemporaryFile {
  std::string path;
  int fd = -1;
  bool renamed = false;
  ~TemporaryFile() {
    if (fd >= 0) ::close(fd);
    if (!renamed && !path.empty()) ::unlink(path.c_str());
  }
};

void write_all(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(path);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Makes the rename itself durable; a folder that refuses is no failure of the save.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void replace_file_atomically(const fs::path& target, std::string_view content, std::string_view temp_prefix) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string pattern = (folder / (std::string(temp_prefix) + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');

  TemporaryFile temporary;
  temporary.fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_CREAT | O_EXCL: never an existing file
  if (temporary.fd < 0) fail(pattern);
  temporary.path = name.data();
  // The new file keeps the permissions of the one it replaces.
  struct stat existing {};
  ::fchmod(temporary.fd, ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);

  write_all(temporary.fd, content, temporary.path);
  if (::fsync(temporary.fd) != 0) fail(temporary.path);
  int fd = temporary.fd;
  temporary.fd = -1;
  if (::close(fd) != 0) fail(temporary.path);
  if (std::rename(temporary.path.c_str(), target.c_str()) != 0) fail(target.string());
  temporary.renamed = true;
  sync_folder(folder);
}

}  // namespace korvo::desktop
