// File-system steps that must hold after a power cut: exclusive creation of
// a file, flushing a file or a directory entry to the storage device, and a
// scoped temporary directory that is removed on every path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvo::data_safety {

// Creates an empty file at `path` unless anything of that name exists.
// Returns true when this call created it, false when the name was taken.
// Throws korvo::Error with the platform's text for any other failure.
bool create_file_exclusively(const std::filesystem::path& path);

// Flushes the content of the file at `path` to the storage device.
// Throws korvo::Error with the platform's text.
void flush_file(const std::filesystem::path& path);

// Flushes the entries of a directory (new names, renames) to the storage
// device. Throws korvo::Error with the platform's text.
void flush_directory(const std::filesystem::path& directory);

// The platform's text for the last failed system call on `path`.
std::string platform_error_text(int error_number, const std::filesystem::path& path);

// A new, uniquely named directory in the platform's temporary folder whose
// name begins with `prefix`; it is removed with all its content when the
// object goes out of scope, whether the work in it succeeded or failed.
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
