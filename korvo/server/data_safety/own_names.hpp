// The names of the files and folders that backups, restores and imports
// make, in one place: the start-up cleanup removes what an ended process
// left behind by these names and by nothing else.
#pragma once

#include <string_view>

namespace korvo::data_safety::names {

// Finished archives in the backups folders: "korvo-backup-<stamp>[-N].zip".
inline constexpr std::string_view ARCHIVE_PREFIX = "korvo-backup-";
inline constexpr std::string_view ARCHIVE_SUFFIX = ".zip";

// An archive being written, in the folder it is made for:
// "korvo-partial-<pid>-<n>.zip" (and libzip's "<that>.XXXXXX" while it
// closes). The list's pattern never matches it.
inline constexpr std::string_view PARTIAL_ARCHIVE_PREFIX = "korvo-partial-";

// Work folders in the temporary folder: "<prefix><pid>-XXXXXX".
inline constexpr std::string_view SNAPSHOT_FOLDER_PREFIX = "korvo-backup-";
inline constexpr std::string_view RESTORE_FOLDER_PREFIX = "korvo-restore-";

// The record of the archives' kinds being replaced, in the backups folder:
// ".korvo-backup-kinds-XXXXXX" (mkstemp's six letters and digits). It is
// written only under the folder's exclusive lock.
inline constexpr std::string_view KINDS_RECORD_TEMP_PREFIX = ".korvo-backup-kinds-";

// An import's body while it is read and imported, in the database folder:
// "korvo-import-<pid>-XXXXXX".
inline constexpr std::string_view IMPORT_SPOOL_PREFIX = "korvo-import-";

// The download's export while it is written and sent, in the database
// folder: "korvo-exporting-<pid>-XXXXXX", unlinked as soon as it is open
// (only a process killed between the two leaves it). Not "korvo-export-",
// which begins the names of the downloaded files themselves.
inline constexpr std::string_view EXPORT_FILE_PREFIX = "korvo-exporting-";

// The copy an earlier version staged beside the database before renaming it.
inline constexpr std::string_view OLD_RESTORE_STAGING = "korvo.restore.tmp";

}  // namespace korvo::data_safety::names
