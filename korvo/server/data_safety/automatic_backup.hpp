// The automatic backup: at the first start of each day (of the standalone
// server or the desktop program) one archive in the automatic backups
// folder, made in the background so the start does not wait for it, after
// which only the newest AUTOMATIC_BACKUPS_KEPT archives stay there. The
// backups folder of the user's archives and the safety backups is never
// pruned; automatic archives that an earlier version kept in it are moved
// to the automatic folder first.
//
// "Today" is the local date in the archive names: a day has its automatic
// backup when an archive of the automatic folder carries that date. The
// check and the publication happen under that folder's lock, so two
// programs starting at once on the same data still make one.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korvo/server/config/service_config.hpp"

namespace korvo::data_safety {

inline constexpr std::size_t AUTOMATIC_BACKUPS_KEPT = 30;

struct DailyBackupOutcome {
  std::vector<std::string> moved;             // automatic archives gathered from the backups folder
  std::optional<std::filesystem::path> made;  // nothing when the day already had its backup
  std::vector<std::string> removed;           // automatic archives pruned
};

// Gathers the automatic archives of the backups folder, makes the day's
// automatic backup as of the moment `now` (its local date names the day and
// the archive), then prunes. On the calling thread. Throws korvo::Error or
// store::SqliteError with the failure's text; the pruning runs only after a
// successful check or creation.
DailyBackupOutcome make_daily_backup(const ServiceConfig& config, std::time_t now);

// Runs make_daily_backup(config, now) on a thread of its own from
// construction; the destructor waits for it. A failure is written as one
// Latvian line to standard error and ends nothing else. Make it after the
// database preparation.
class AutomaticBackup {
 public:
  explicit AutomaticBackup(const ServiceConfig& config);
  ~AutomaticBackup();
  AutomaticBackup(const AutomaticBackup&) = delete;
  AutomaticBackup& operator=(const AutomaticBackup&) = delete;

  // Waits until the run has ended (the destructor's wait, earlier).
  void wait();

 private:
  std::thread thread_;
};

}  // namespace korvo::data_safety
