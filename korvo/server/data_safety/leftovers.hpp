// The start-up cleanup of what a backup, restore or import left behind when
// its process ended part-way (a crash, a power cut, a kill).
#pragma once

#include "korvo/server/config/service_config.hpp"

namespace korvo::data_safety {

// Removes, by the service's own names (own_names.hpp) and nothing else:
// work folders "korvo-backup-<pid>-*" and "korvo-restore-<pid>-*" in the
// temporary folder, archives being written "korvo-partial-<pid>-*" in both
// backups folders, import bodies "korvo-import-<pid>-*" and export files
// "korvo-exporting-<pid>-*" beside the database whose process is gone (a
// running process's work is never touched); the record of kinds' temporary files ".korvo-backup-kinds-XXXXXX",
// under the backups folder's exclusive lock (no writer is then between
// writing one and renaming it); and what earlier versions left without a
// process id: empty files under a backup name, libzip's "<backup
// name>.XXXXXX" files, and "korvo.restore.tmp" beside the database. Call it
// once at start-up, after the database preparation. Never throws; what
// cannot be removed stays.
void remove_leftovers(const ServiceConfig& config) noexcept;

}  // namespace korvo::data_safety
