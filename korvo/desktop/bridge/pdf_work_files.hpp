// The work files of a PDF save. The engine prints into a new file in the
// program's own print folder (in the application folder, never a folder of
// the user's), and the finished PDF then replaces the user's file through a
// short-lived ".izaro-pdf-XXXXXX" file beside it. A kill can leave either
// behind; earlier versions printed into ".izaro-pdf-XXXXXX.pdf" beside the
// user's file. The start-up sweep removes all of them by their own names.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "korvo/server/config/service_config.hpp"

namespace korvo::desktop {

// The prefix of the file beside the user's file that replaces it.
inline constexpr std::string_view PDF_REPLACEMENT_PREFIX = ".izaro-pdf-";

// The print folder of the service over `config`: "printing" in its data
// directory (the desktop program's application folder).
std::filesystem::path print_folder(const ServiceConfig& config);

// A new, empty file "print-XXXXXX.pdf" made exclusively in `folder` (made
// when missing), removed when this object ends. Throws korvo::Error with
// the platform's text when it cannot be made.
class PrintedFile {
 public:
  explicit PrintedFile(const std::filesystem::path& folder);
  ~PrintedFile();
  PrintedFile(const PrintedFile&) = delete;
  PrintedFile& operator=(const PrintedFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Removes what PDF saves of an earlier run left: every print file in the
// print folder of `config` (call it only while this program holds its
// application folder, so that no print of its own is under way), and in
// each of `user_folders` the files named ".izaro-pdf-XXXXXX" or
// ".izaro-pdf-XXXXXX.pdf" that are regular files older than a minute (a
// younger one may belong to a save that another data folder's program is
// making right now). Failures are ignored: the sweep is tidying, not a
// condition of the start.
void remove_pdf_leftovers(const ServiceConfig& config, const std::vector<std::filesystem::path>& user_folders) noexcept;

}  // namespace korvo::desktop
