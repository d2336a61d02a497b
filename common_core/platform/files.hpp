// Files on the platform's own calls: whole-file reads, and the writes that
// must hold after a power cut (a file the user keeps replaced in one atomic
// step, a name given without replacing another, flushes of files and
// directory entries). Every failure is a korvo::Error of kind internal whose
// text is the platform's description and the path. Safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvo::platform {

// The platform's text for the failed system call `error_number` on `path`.
std::string platform_error_text(int error_number, const std::filesystem::path& path);

// The bytes of the file at `path`. Throws when it cannot be opened or read.
std::string read_whole_file(const std::filesystem::path& path);

// Writes `content` to `target` through a temporary file whose name begins
// with `temp_prefix` in the target's folder (created exclusively, flushed
// to the device), then renames it onto the target in one step and flushes
// the folder. An existing target keeps its permissions. On failure the
// target is as it was and no temporary file is left.
void replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             std::string_view temp_prefix);

// Renames `from` to `to` unless anything of the name `to` exists, in one
// step. Returns false when `to` was taken.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the content of a file to the storage device.
void flush_file(const std::filesystem::path& path);

// Flushes a directory's entries (new names, renames) to the storage device;
// a file system that cannot flush directories is no failure.
void flush_directory(const std::filesystem::path& directory);

}  // namespace korvo::platform
