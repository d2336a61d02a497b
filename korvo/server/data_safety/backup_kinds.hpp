// The kind of each backup archive (automatic, manual, safety), recorded
// beside the archives in the file "korvo-backup-kinds.json" of the backups
// folder. The archives themselves stay exactly as they are: the record is a
// separate file that the list's pattern never matches, so a version that
// does not know it ignores it. An archive the record does not name (made by
// an earlier version, or whose record was lost) counts as manual, the kind
// that nothing removes by itself.
//
// The record is changed only under BackupFolderLock and replaced in one
// atomic step, so concurrent writers (threads or processes on the same data)
// never lose each other's entries and a reader never sees half a file.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvo::data_safety {

enum class BackupKind { automatic, manual, safety };

// "automatic", "manual" or "safety".
std::string_view backup_kind_text(BackupKind kind);
// The kind a text names; nothing for any other text.
std::optional<BackupKind> backup_kind_from_text(std::string_view text);

// The record's file name in the backups folder.
inline constexpr std::string_view BACKUP_KINDS_FILE = "korvo-backup-kinds.json";

// An advisory lock of the backups folder (flock on the folder itself), held
// for the life of the object: exclusive for writers of the record, shared
// for readers that must not see an archive before its kind. Blocks until it
// is granted. Throws korvo::Error with the platform's text when the folder
// cannot be opened.
class BackupFolderLock {
 public:
  enum class Mode { shared, exclusive };
  BackupFolderLock(const std::filesystem::path& backups, Mode mode);
  ~BackupFolderLock();
  BackupFolderLock(const BackupFolderLock&) = delete;
  BackupFolderLock& operator=(const BackupFolderLock&) = delete;

 private:
  int fd_ = -1;
};

// The recorded kinds by archive name. A missing or unreadable record, and
// entries of unknown form, give nothing (never throws).
std::map<std::string, BackupKind> read_backup_kinds(const std::filesystem::path& backups);

// The kind of one archive as the list shows it: the recorded one, else manual.
BackupKind kind_of(const std::map<std::string, BackupKind>& kinds, const std::string& name);

// Writes the record with `kinds`, keeping only names that still exist in the
// folder. Call it under an exclusive BackupFolderLock. Throws korvo::Error
// with the platform's text; the earlier record then stays as it was.
void write_backup_kinds(const std::filesystem::path& backups, const std::map<std::string, BackupKind>& kinds);

}  // namespace korvo::data_safety
