// The start-up cleanup of what a backup, restore or import left behind when
// its process ended part-way (a crash, a power cut, a kill).
#pragma once

#include "korvo/server/config/service_config.hpp"

namespace korvo::data_safety {

// Removes, by the service's own names (own_names.hpp) and nothing else:
// work folders "korvo-backup-<pid>-*" and "korvo-restore-<pid>-*" in the
// temporary folder and archives being written "korvo-partial-<pid>-*" in
// the backups folder whose process is gone (a running process's work is
// never touched); and what earlier versions left without a process id:
// empty files under a backup name, libzip's "<backup name>.XXXXXX" files,
// and "korvo.restore.tmp" beside the database. Call it once at start-up,
// after the database preparation. Never throws; what cannot be removed
// stays.
void remove_leftovers(const ServiceConfig& config) noexcept;

}  // namespace korvo::data_safety
