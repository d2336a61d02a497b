// Zip files through libzip: writing an archive from files and texts, and
// extracting one member by its exact name.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace korvo::data_safety {

// One member of an archive to write: its content is the file `file`, or
// `text` when `file` is empty.
struct ZipMember {
  std::string name;
  std::filesystem::path file;
  std::string text;
  std::time_t modified = 0;  // the member's time stamp
};

// Writes `members`, in their order, each compressed with DEFLATE at level 6,
// as the zip file `archive` (replacing what is there); no directory entries
// and no comment. Throws korvo::Error with libzip's text.
void write_zip(const std::filesystem::path& archive, const std::vector<ZipMember>& members);

// Extracts the member named exactly `name` (a member of that name inside a
// folder does not count) into the new file `target`. Returns false when the
// archive has no such member. Throws korvo::Error with libzip's text when the
// archive or the member cannot be read, or the platform's text when `target`
// cannot be written.
bool extract_zip_member(const std::filesystem::path& archive, const std::string& name,
                        const std::filesystem::path& target);

}  // namespace korvo::data_safety
