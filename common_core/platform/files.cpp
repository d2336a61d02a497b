// Whole-file reads and durable writes on POSIX calls.
#include "common_core/platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "common_core/core/error.hpp"

namespace korvo::platform {
namespace fs = std::filesystem;

namespace {

// Wraps POSIX file calls and turns their failures into internal errors that carry the system's
// text and the path. A replacement is written to a temporary file beside the target, flushed,
// closed and renamed, and then the folder is flushed; this order keeps a half-written file from
// taking the target's name. A guard object removes the temporary file when a step throws. The
// error number is passed in because a later call may overwrite errno.
[[noreturn]] void fail(int error_number, const fs::path& path) {
  throw internal_error(platform_error_text(error_number, path));
}

// Opens `path` with `flags` and fsyncs it; used for files and directories.
// File systems that cannot flush a directory say so with EINVAL; there the
// flush is left to the system.
void flush_path(const fs::path& path, int flags, bool directory) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) fail(errno, path);
  int rc = ::fsync(fd);
  // Saved before close, which may set errno itself.
  int saved = errno;
  ::close(fd);
  if (rc == 0 || (directory && (saved == EINVAL || saved == ENOTSUP))) return;
  fail(saved, path);
}

// Closes the descriptor and removes the temporary file unless it was renamed.
struct TemporaryFile {
  // Stays empty until the file has been created, so a failed creation unlinks nothing.
  std::string path;
  int fd = -1;
  bool renamed = false;
  ~TemporaryFile() {
    if (fd >= 0) ::close(fd);
    if (!renamed && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

void write_all(int fd, std::string_view content, const fs::path& path) {
  while (!content.empty()) {
    // A write may take only part: if 4 of 10 bytes are accepted, the next round sends the other 6.
    // An interrupted call has written nothing and is repeated unchanged.
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(errno, path);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string platform_error_text(int error_number, const fs::path& path) {
  return std::string(std::strerror(error_number)) + ": '" + path.string() + "'";
}

std::string read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(errno ? errno : ENOENT, path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Streams report no error number, so a failed read is given as EIO.
  if (in.bad()) fail(EIO, path);
  return bytes;
}

void replace_file_atomically(const fs::path& target, std::string_view content, std::string_view temp_prefix,
                             mode_t new_file_mode) {
  replace_file_atomically_with(
      target, [content](int fd, const fs::path& temporary) { write_all(fd, content, temporary); }, temp_prefix,
      new_file_mode);
}

void replace_file_atomically_with(const fs::path& target, const std::function<void(int, const fs::path&)>& write,
                                  std::string_view temp_prefix, mode_t new_file_mode) {
  fs::path folder = target.parent_path();
  // A bare file name has an empty parent, which could not be opened for the flush at the end.
  if (folder.empty()) folder = ".";
  // Must be the target's own folder, because rename works only within one file system.
  std::string pattern = (folder / (std::string(temp_prefix) + "XXXXXX")).string();
  // mkostemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');

  TemporaryFile temporary;
  temporary.fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_CREAT | O_EXCL: never an existing file
  if (temporary.fd < 0) fail(errno, pattern);
  temporary.path = name.data();
  // mkostemp creates the file as 0600 and the rename brings that file's own mode along, so the
  // target's mode, such as 0640, has to be copied beforehand.
  struct stat existing {};
  ::fchmod(temporary.fd, ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : new_file_mode);

  write(temporary.fd, temporary.path);
  // Without this flush a power cut after the rename could leave the target's name on data that
  // never reached the device.
  if (::fsync(temporary.fd) != 0) fail(errno, temporary.path);
  int fd = temporary.fd;
  // Given up before close, so the guard cannot close the number a second time after another thread
  // has been handed it.
  temporary.fd = -1;
  if (::close(fd) != 0) fail(errno, temporary.path);
  if (std::rename(temporary.path.c_str(), target.c_str()) != 0) fail(errno, target);
  temporary.renamed = true;
  flush_directory(folder);
}

bool rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // These three codes mean the flag is not supported here and lead to the link below; others are
  // real failures.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail(errno, to);
  // File systems without RENAME_NOREPLACE: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    fail(errno, to);
  }
  ::unlink(from.c_str());
  return true;
}

void flush_file(const fs::path& path) { flush_path(path, O_RDONLY, false); }

void flush_directory(const fs::path& directory) { flush_path(directory, O_RDONLY | O_DIRECTORY, true); }

void create_private_directories(const fs::path& folder) {
  // Ends the recursion for relative paths: "a/b" leads to "a" and then to an empty path.
  if (folder.empty()) return;
  std::error_code error;
  fs::file_status status = fs::status(folder, error);
  if (fs::is_directory(status)) return;
  if (fs::exists(status)) fail(ENOTDIR, folder);
  fs::path parent = folder.parent_path();
  // mkdir makes one level at a time, so parents come first. The root is its own parent, and the
  // comparison stops there.
  if (parent != folder) create_private_directories(parent);
  // mkdir's mode is cut by the umask, which never adds a right.
  if (::mkdir(folder.c_str(), PRIVATE_FOLDER_MODE) != 0 && errno != EEXIST) fail(errno, folder);
}

void create_private_file(const fs::path& path) {
  // O_EXCL joins the check and the creation in one step, and an existing file is left untouched.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, PRIVATE_FILE_MODE);
  if (fd < 0) {
    if (errno == EEXIST) return;
    fail(errno, path);
  }
  ::close(fd);
}

bool restrict_to_owner(const fs::path& path) noexcept {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return false;
  // Keeps the owner's rights and the special bits: 02750 becomes 02700.
  mode_t wanted = info.st_mode & 07700;
  if (wanted == (info.st_mode & 07777)) return true;
  return ::chmod(path.c_str(), wanted) == 0;
}

}  // namespace korvo::platform
