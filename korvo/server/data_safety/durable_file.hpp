// File-system steps that must hold after a power cut: giving a file its
// final name without replacing another, flushing a file or a directory
// entry to the storage device, and a scoped temporary directory that is
// removed on every path.
//
// Names of work files carry the id of the process that made them
// (<prefix><pid>-...), so a later start can tell what an ended process left
// behind from what a running one is still using.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvo::data_safety {

// Renames `from` to `to` unless anything of the name `to` exists, in one step
// (no moment in which `to` is half there). Returns false when `to` was
// taken; throws korvo::Error with the platform's text for any other failure.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// "<prefix><pid of this process>-": the start of the names of this process's
// work files.
std::string own_name_prefix(std::string_view prefix);

// The process id in a name "<prefix><digits>-...", or nullopt for a name of
// another form.
std::optional<pid_t> name_owner(std::string_view name, std::string_view prefix);

// Flushes the content of the file at `path` to the storage device.
// Throws korvo::Error with the platform's text.
void flush_file(const std::filesystem::path& path);

// Flushes the entries of a directory (new names, renames) to the storage
// device. Throws korvo::Error with the platform's text.
void flush_directory(const std::filesystem::path& directory);

// The platform's text for the last failed system call on `path`.
std::string platform_error_text(int error_number, const std::filesystem::path& path);

// A new, uniquely named directory "<prefix><pid>-XXXXXX" in the platform's
// temporary folder; it is removed with all its content when the object goes
// out of scope, whether the work in it succeeded or failed.
class TempDirectory {
 public:
  // Throws korvo::Error with the platform's text when it cannot be made.
  explicit TempDirectory(std::string_view prefix);
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace korvo::data_safety
