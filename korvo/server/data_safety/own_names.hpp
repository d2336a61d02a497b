// The names of the files and folders that backups, restores and imports
// make, in one place: the start-up cleanup removes what an ended process
// left behind by these names and by nothing else.
#pragma once

#include <string_view>

namespace korvo::data_safety::names {

// Finished archives in the backups folder: "korvo-backup-<stamp>[-N].zip".
inline constexpr std::string_view ARCHIVE_PREFIX = "korvo-backup-";
inline constexpr std::string_view ARCHIVE_SUFFIX = ".zip";

// An archive being written, in the backups folder:
// "korvo-partial-<pid>-<n>.zip" (and libzip's "<that>.XXXXXX" while it
// closes). The list's pattern never matches it.
inline constexpr std::string_view PARTIAL_ARCHIVE_PREFIX = "korvo-partial-";

// Work folders in the temporary folder: "<prefix><pid>-XXXXXX".
inline constexpr std::string_view SNAPSHOT_FOLDER_PREFIX = "korvo-backup-";
inline constexpr std::string_view RESTORE_FOLDER_PREFIX = "korvo-restore-";

// The copy an earlier version staged beside the database before renaming it.
inline constexpr std::string_view OLD_RESTORE_STAGING = "korvo.restore.tmp";

}  // namespace korvo::data_safety::names
