// Zip files through libzip: writing an archive from files and texts, and
// extracting one member by its exact name within a size limit.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common_core/core/error.hpp"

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

// The most an extraction writes unless its caller sets a limit of its own.
inline constexpr std::uint64_t MAX_EXTRACTED_BYTES = std::uint64_t{2} << 30;  // 2 GiB

// A member larger than the extraction may write.
class MemberTooLarge : public Error {
 public:
  explicit MemberTooLarge(const std::string& message) : Error(message, ErrorKind::invalid_input) {}
};

// Extracts the member named exactly `name` (a member of that name inside a
// folder does not count) into the new file `target`. Returns false when the
// archive has no such member. The member may be at most `max_bytes` and no
// larger than the free space of the file system of `target`: a larger
// declared size is refused before anything is written, and the writing
// stops as soon as the inflated bytes pass the limit (an archive may lie
// about its sizes), with MemberTooLarge. Throws korvo::Error with libzip's
// text when the archive or the member cannot be read, or the platform's text
// when `target` cannot be written. `target` may stay behind on failure; it
// lies in the caller's temporary directory.
bool extract_zip_member(const std::filesystem::path& archive, const std::string& name,
                        const std::filesystem::path& target, std::uint64_t max_bytes = MAX_EXTRACTED_BYTES);

}  // namespace korvo::data_safety
