// Backup archives of the database: naming, creation, listing, resolving a
// requested name, and restoring the database from an archive.
//
// An archive is a zip file "korvo-backup-YYYYmmdd-HHMMSS[-N].zip" with the
// members "korvo.db" (an online-backup snapshot) and "manifest.json". The
// user's archives and the safety backups lie in the backups folder, where
// nothing is ever removed by the service itself, and their kind (manual,
// safety) is recorded beside them (backup_kinds.hpp). The archives the
// service makes by itself each day lie in the automatic backups folder of
// their own, where the oldest are pruned; every archive there is automatic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common_core/core/error.hpp"
#include "korvo/server/config/service_config.hpp"
#include "korvo/server/data_safety/backup_kinds.hpp"

namespace korvo::data_safety {

// A requested name that is not a backup file name.
class BackupNameError : public Error {
 public:
  explicit BackupNameError(const std::string& message) : Error(message, ErrorKind::invalid_input) {}
};

// A backup file that does not exist (the delete route answers it with 404).
class BackupNotFound : public Error {
 public:
  explicit BackupNotFound(const std::string& message) : Error(message, ErrorKind::not_found) {}
};

// What the list and the creation answer tell of one archive.
struct BackupEntry {
  std::string name;
  std::string created_at;  // the file's modification time, local, YYYY-MM-DDTHH:MM:SS
  std::uintmax_t size = 0;
  BackupKind kind = BackupKind::manual;  // as recorded; manual when the record does not name it
  std::filesystem::path path;            // where the archive lies
};

// The folder of the archives of `kind`: the automatic backups folder for
// automatic ones, the backups folder for the others.
std::filesystem::path archive_folder(const ServiceConfig& config, BackupKind kind);

// The file name for a new archive made now: the first of
// "korvo-backup-<stamp>.zip", "...-2.zip", "...-3.zip" ... not yet taken in
// the backups folder.
std::string backup_name(const ServiceConfig& config);
// The same for the moment `when`.
std::string backup_name_at(const ServiceConfig& config, std::time_t when);

// Makes a new archive of the live database in the folder of `kind` and
// returns its path. The archive is written under a private name that no
// list shows, readable by its owner alone, and then given the first free
// backup name in one step that never replaces a file, so concurrent
// creations never share a name and a listed archive is always complete; a
// failed creation leaves no file behind. Safe from any thread. In the
// backups folder `kind` is recorded beside the archive as it is published
// (the safety backups of restore and import take the default); a record
// that cannot be written leaves the archive counted as manual and is no
// failure. Throws korvo::Error or store::SqliteError with the failure's text.
std::filesystem::path create_backup_file(const ServiceConfig& config, BackupKind kind = BackupKind::safety);

// The same, named for the moment `when`, and published only if `wanted`
// (asked under the folder's exclusive lock, so no other creation publishes
// between its answer and this one) still says so; otherwise the snapshot is
// dropped and nothing is returned. An empty `wanted` always agrees.
std::optional<std::filesystem::path> create_backup_file_if(const ServiceConfig& config, BackupKind kind,
                                                           std::time_t when, const std::function<bool()>& wanted);

// Every file of the backups folder named "korvo-backup-*.zip", newest first
// (creating the folder when it is missing), each with its recorded kind.
std::vector<BackupEntry> list_backups(const ServiceConfig& config);

// The same of the automatic backups folder; every entry is automatic.
std::vector<BackupEntry> list_automatic_backups(const ServiceConfig& config);

// The newest archive of both folders, for a recovery that takes whatever
// was saved last; nothing when there is none. A folder that cannot be read
// offers nothing; never throws.
std::optional<BackupEntry> newest_backup_of_any_kind(const ServiceConfig& config) noexcept;

// The entry of one archive from its file-system data. Throws
// std::filesystem::filesystem_error.
BackupEntry backup_entry(const std::filesystem::path& archive);

// True when `name` is a backup file name as restore and delete accept it.
bool is_backup_name(std::string_view name);

// The path of an existing archive in the backups folder named by `raw_name`
// as the request path holds it (still percent-encoded; only its last path
// component counts). Throws BackupNameError "Nederīgs backup faila
// nosaukums." or BackupNotFound "Backup fails nav atrasts.".
std::filesystem::path safe_backup_path(const ServiceConfig& config, std::string_view raw_name);

// The same in the automatic backups folder.
std::filesystem::path safe_automatic_backup_path(const ServiceConfig& config, std::string_view raw_name);

// Replaces the live database by the database of `archive` (a path that
// safe_backup_path gave) and prepares it; returns the path of the safety
// backup made first. Holds a store::DataReplacement throughout, so every
// write answered before is in the safety backup or stays live. The archive's
// database is extracted (at most set_max_restore_bytes bytes), tested,
// prepared and checked in a temporary folder; only then is the live file's
// content replaced, through SQLite, never by swapping the file. Throws
// korvo::Error or store::SqliteError with the failure's text (the safety
// backup stays; the live data is unchanged unless the final preparation of
// the live file fails). Not for a thread that holds a DataReplacement.
std::filesystem::path restore_backup_file(const ServiceConfig& config, const std::filesystem::path& archive);

// The largest database a restore extracts (2 GiB unless changed, and never
// more than the free space of the temporary folder); a larger one is
// refused with "Backup arhīva datubāze ir pārāk liela.". Tests lower it.
void set_max_restore_bytes(std::uint64_t bytes);

// Removes a backup archive and its kind from the record. Throws
// BackupNotFound with the platform's text when the file is gone,
// korvo::Error with it for any other failure.
void delete_backup_file(const std::filesystem::path& archive);

// Removes the archives of the automatic backups folder beyond the newest
// `keep` (by the moment and counter in their names) and gives their names.
// Nothing in the backups folder is ever removed. Throws korvo::Error with
// the platform's text; what was removed stays removed.
std::vector<std::string> prune_automatic_backups(const ServiceConfig& config, std::size_t keep);

// Moves the archives that the record of the backups folder marks automatic
// (an earlier version kept them there) into the automatic backups folder,
// under their own name or, when it is taken there, the next free one of
// their moment; drops them from the record; gives the names moved. An
// archive that cannot be moved stays where it is. Throws korvo::Error with
// the platform's text when a folder cannot be made or locked.
std::vector<std::string> move_automatic_archives(const ServiceConfig& config);

}  // namespace korvo::data_safety
