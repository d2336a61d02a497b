// Files on the platform's own calls: whole-file reads, the writes that must
// hold after a power cut (a file the user keeps replaced in one atomic step,
// a name given without replacing another, flushes of files and directory
// entries), and folders and files for their owner alone. Every failure is a
// korvo::Error of kind internal whose text is the platform's description and
// the path. Safe from any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace korvo::platform {

// The permissions of folders and files that only their owner may open:
// whatever the process's umask, what holds a user's data gets these.
inline constexpr mode_t PRIVATE_FOLDER_MODE = 0700;
inline constexpr mode_t PRIVATE_FILE_MODE = 0600;
// A new file the user asked for (a saved document): the usual rights.
inline constexpr mode_t SHARED_FILE_MODE = 0644;

// The platform's text for the failed system call `error_number` on `path`.
std::string platform_error_text(int error_number, const std::filesystem::path& path);

// The bytes of the file at `path`. Throws when it cannot be opened or read.
std::string read_whole_file(const std::filesystem::path& path);

// Writes `content` to `target` through a temporary file whose name begins
// with `temp_prefix` in the target's folder (created exclusively, flushed
// to the device), then renames it onto the target in one step and flushes
// the folder. An existing target keeps its permissions; a new one gets
// `new_file_mode`. On failure the target is as it was and no temporary file
// is left.
void replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             std::string_view temp_prefix, mode_t new_file_mode = SHARED_FILE_MODE);

// The same with content that `write` writes into the temporary file's open
// descriptor (at its start; `write` may also write at offsets), for content
// too large to hold whole. A throw of `write` counts as any failure: the
// target stays as it was, no temporary file is left, and the throw goes on.
void replace_file_atomically_with(const std::filesystem::path& target,
                                  const std::function<void(int fd, const std::filesystem::path& temporary)>& write,
                                  std::string_view temp_prefix, mode_t new_file_mode = SHARED_FILE_MODE);

// Writes all of `content` to the open file `fd` at its position, again after
// a short or interrupted write. Throws, naming `path`, when a write fails
// (a full disk among them).
void write_all(int fd, std::string_view content, const std::filesystem::path& path);

// Renames `from` to `to` unless anything of the name `to` exists, in one
// step. Returns false when `to` was taken.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the content of a file to the storage device.
void flush_file(const std::filesystem::path& path);

// Flushes a directory's entries (new names, renames) to the storage device;
// a file system that cannot flush directories is no failure.
void flush_directory(const std::filesystem::path& directory);

// Creates `folder` and its missing parents, each new one with
// PRIVATE_FOLDER_MODE; folders that exist stay as they are. Throws when one
// cannot be made, or when `folder` exists and is no folder.
void create_private_directories(const std::filesystem::path& folder);

// Creates the empty file `path` with PRIVATE_FILE_MODE unless something of
// that name exists; its folder must exist. Throws when it cannot be made.
void create_private_file(const std::filesystem::path& path);

// Takes every right of the group and of other users away from the existing
// folder or file `path` (0755 becomes 0700, 0644 becomes 0600), following a
// link. Returns false, changing nothing, when `path` does not exist or
// belongs to another user or cannot be changed; never throws.
bool restrict_to_owner(const std::filesystem::path& path) noexcept;

}  // namespace korvo::platform
