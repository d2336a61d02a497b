// The PDF save's work files and their start-up sweep.
#include "korvo/desktop/bridge/pdf_work_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <string>

#include "common_core/core/error.hpp"
#include "common_core/platform/files.hpp"

namespace korvo::desktop {
namespace {

namespace fs = std::filesystem;

// Creates the uniquely named file a print goes into and, at start-up, deletes files that earlier
// saves left behind. The sweep knows its files by name alone in the print folder, and by name,
// type and age in the user's folders. Creation and sweep share the prefix, suffix and random
// length below, so a changed name pattern must still match is_made_name or leftovers stay.
constexpr std::string_view PRINT_PREFIX = "print-";
constexpr std::string_view PDF_SUFFIX = ".pdf";
constexpr std::size_t RANDOM_PART = 6;  // mkstemp's "XXXXXX"
constexpr std::chrono::minutes IN_USE_WINDOW{1};

// `name` is `prefix` + six letters or digits + `suffix`.
bool is_made_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The exact length comes first, so prefix and suffix cannot overlap and substr stays in range:
  // "print-aB3x9Z.pdf" has 6 + 6 + 4 = 16 characters.
  if (name.size() != prefix.size() + RANDOM_PART + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  std::string_view random = name.substr(prefix.size(), RANDOM_PART);
  // Taking unsigned char keeps isalnum defined for bytes above 127.
  return std::all_of(random.begin(), random.end(), [](unsigned char c) { return std::isalnum(c); });
}

bool is_old_regular_file(const fs::directory_entry& entry) {
  std::error_code error;
  // is_regular_file follows links, so a link to a regular file would pass without the symlink test
  // before it.
  if (entry.is_symlink(error) || !entry.is_regular_file(error)) return false;
  auto changed = entry.last_write_time(error);
  // A file 90 seconds old counts as old, one of 30 seconds does not; a time in the future gives a
  // negative age and is kept.
  return !error && fs::file_time_type::clock::now() - changed > IN_USE_WINDOW;
}

// Calls `visit` with each entry of `folder`; nothing when it cannot be read.
template <class Visit>
void each_entry(const fs::path& folder, Visit visit) {
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  // The error-code increment ends the walk quietly when reading fails midway.
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) visit(*entry);
}

}  // namespace

fs::path print_folder(const ServiceConfig& config) { return config.data_root / "printing"; }

PrintedFile::PrintedFile(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw internal_error(platform::platform_error_text(error.value(), folder));
  std::string pattern = (folder / (std::string(PRINT_PREFIX) + "XXXXXX" + std::string(PDF_SUFFIX))).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // The X's are not at the end, so the call needs the suffix length, 4; it overwrites them in the
  // writable buffer.
  int fd = ::mkostemps(name.data(), static_cast<int>(PDF_SUFFIX.size()), O_CLOEXEC);
  if (fd < 0) throw internal_error(platform::platform_error_text(errno, pattern));
  ::close(fd);
  path_ = name.data();
}

PrintedFile::~PrintedFile() {
  // A destructor must not throw, so a failed removal is dropped and the file is left to the sweep.
  std::error_code ignored;
  fs::remove(path_, ignored);
}

void remove_pdf_leftovers(const ServiceConfig& config, const std::vector<fs::path>& user_folders) noexcept {
  try {
    each_entry(print_folder(config), [](const fs::directory_entry& entry) {
      std::error_code ignored;
      std::string name = entry.path().filename().string();
      if (is_made_name(name, PRINT_PREFIX, PDF_SUFFIX) && !entry.is_symlink(ignored)) fs::remove(entry.path(), ignored);
    });
    for (const fs::path& folder : user_folders) {
      each_entry(folder, [](const fs::directory_entry& entry) {
        std::string name = entry.path().filename().string();
        // The two lengths, 17 and 21, keep the forms apart.
        bool ours =
            is_made_name(name, PDF_REPLACEMENT_PREFIX, "") || is_made_name(name, PDF_REPLACEMENT_PREFIX, PDF_SUFFIX);
        std::error_code ignored;
        if (ours && is_old_regular_file(entry)) fs::remove(entry.path(), ignored);
      });
    }
  } catch (...) {
    // Tidying only (an allocation failed): the start goes on.
  }
}

}  // namespace korvo::desktop
