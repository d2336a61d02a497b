// The work files of data safety: names that carry their process's id, and
// a scoped temporary directory that is removed on every path. The durable
// steps themselves (no-replace renames, flushes) are platform/files.hpp's.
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

#include "common_core/platform/files.hpp"

namespace korvo::data_safety {

using platform::flush_directory;
using platform::flush_file;
using platform::platform_error_text;
using platform::rename_without_replacing;

// "<prefix><pid of this process>-": the start of the names of this process's
// work files.
std::string own_name_prefix(std::string_view prefix);

// The process id in a name "<prefix><digits>-...", or nullopt for a name of
// another form.
std::optional<pid_t> name_owner(std::string_view name, std::string_view prefix);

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
