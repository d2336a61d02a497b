// The day's automatic backup and the pruning of older automatic archives.
#include "korvo/server/data_safety/automatic_backup.hpp"

#include <exception>
#include <iostream>

#include "common_core/platform/files.hpp"
#include "korvo/server/data_safety/backup_archive.hpp"
#include "korvo/server/data_safety/backup_kinds.hpp"
#include "korvo/server/data_safety/own_names.hpp"
#include "korvo/server/store/local_time.hpp"

namespace korvo::data_safety {
namespace fs = std::filesystem;

namespace {

// Whether an archive of the automatic folder carries the date `day` (YYYYmmdd).
bool day_has_automatic_backup(const fs::path& folder, const std::string& day) {
  const std::string prefix = std::string(names::ARCHIVE_PREFIX) + day + "-";
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error)) {
    std::string name = item.path().filename().string();
    std::error_code ignored;
    if (is_backup_name(name) && name.starts_with(prefix) && item.is_regular_file(ignored)) return true;
  }
  return false;
}

}  // namespace

DailyBackupOutcome make_daily_backup(const ServiceConfig& config, std::time_t now) {
  const std::string day = store::local_time_text(now, "%Y%m%d");
  fs::path folder = config.automatic_backups();
  DailyBackupOutcome outcome;
  outcome.moved = move_automatic_archives(config);
  // Most starts of a day find the backup made: they need no snapshot at all.
  platform::create_private_directories(folder);
  if (!day_has_automatic_backup(folder, day)) {
    // Asked again under the lock, with the snapshot made: another program
    // may have published the day's archive meanwhile.
    outcome.made = create_backup_file_if(config, BackupKind::automatic, now,
                                         [&] { return !day_has_automatic_backup(folder, day); });
  }
  outcome.removed = prune_automatic_backups(config, AUTOMATIC_BACKUPS_KEPT);
  return outcome;
}

AutomaticBackup::AutomaticBackup(const ServiceConfig& config) {
  thread_ = std::thread([config] {
    try {
      make_daily_backup(config, std::time(nullptr));
    } catch (const std::exception& failure) {
      std::cerr << "KORVO: automātisko rezerves kopiju neizdevās izveidot: " << failure.what() << std::endl;
    } catch (...) {
      std::cerr << "KORVO: automātisko rezerves kopiju neizdevās izveidot." << std::endl;
    }
  });
}

AutomaticBackup::~AutomaticBackup() { wait(); }

void AutomaticBackup::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace korvo::data_safety
