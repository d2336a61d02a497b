// What went wrong at start-up, as the user is told it: the start-up steps
// wrap their failures in a StartupProblem of one kind (the original failure
// nested inside, for the start-up log), and startup_message gives the
// Latvian dialog for it: what happened, why, what to do, and the log's path.
//
// A database that cannot be opened can be replaced by the newest backup:
// recover_database keeps the broken file aside (renamed, never deleted) and
// restores that archive into a new database file.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "korvo/desktop/window_shell/window_shell.hpp"
#include "korvo/server/config/service_config.hpp"
#include "korvo/server/data_safety/backup_archive.hpp"

namespace korvo::desktop {

enum class StartupProblemKind {
  data_folder,  // the application folder cannot be made or written
  database,     // the database file cannot be opened or prepared
  interface,    // the index page or static files are missing or not served
  port,         // no loopback port to serve on
};

class StartupProblem : public std::runtime_error {
 public:
  StartupProblem(StartupProblemKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  StartupProblemKind kind() const { return kind_; }

 private:
  StartupProblemKind kind_;
};

// What the dialog needs to know besides the failure.
struct StartupContext {
  std::filesystem::path app_folder;
  std::filesystem::path log;  // empty: no log could be written
  ServiceConfig config;
  std::optional<data_safety::BackupEntry> newest_backup;  // for a database problem
};

// The button of a database dialog that restores the newest backup.
inline constexpr std::size_t RESTORE_BUTTON = 0;

// The dialog for `failure` (a StartupProblem at its top, or any other
// failure); a database dialog with a backup offers RESTORE_BUTTON.
MessageDialog startup_message(const std::exception_ptr& failure, const StartupContext& context);

// Whether the dialog of `failure` offers to restore `context.newest_backup`.
bool offers_restore(const std::exception_ptr& failure, const StartupContext& context);

// The newest backup archive of `config`, or nothing (also when the folder
// cannot be read).
std::optional<data_safety::BackupEntry> newest_backup(const ServiceConfig& config);

// Moves the database file (and its journal files) aside as
// "korvo-bojata-<stamp>.db" in its folder, then restores `archive` into a
// new database. Gives the path the broken file now has. Throws korvo::Error
// or store::SqliteError; the broken file stays aside either way.
std::filesystem::path recover_database(const ServiceConfig& config, const std::filesystem::path& archive);

}  // namespace korvo::desktop
