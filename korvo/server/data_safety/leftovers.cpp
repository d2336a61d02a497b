// Start-up cleanup: each kind of leftover is recognised by the exact name
// the service gives it, and a work file that carries a process id is only
// removed when that process no longer runs.
#include "korvo/server/data_safety/leftovers.hpp"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>

#include "korvo/server/data_safety/backup_archive.hpp"
#include "korvo/server/data_safety/backup_kinds.hpp"
#include "korvo/server/data_safety/durable_file.hpp"
#include "korvo/server/data_safety/own_names.hpp"

namespace korvo::data_safety {
namespace fs = std::filesystem;

namespace {

// True only when no process of that id exists (one of another user counts
// as running).
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool owner_gone(const std::string& name, std::string_view prefix) {
  auto owner = name_owner(name, prefix);
  return owner && process_gone(*owner);
}

// libzip writes an archive as "<name>.XXXXXX" and renames it when done.
bool is_zip_writers_file_of_backup(const std::string& name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot - 1 != 6) return false;
  bool random_part = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                                 [](unsigned char ch) { return std::isalnum(ch); });
  return random_part && is_backup_name(name.substr(0, dot));
}

void clean_temporary_folder() {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  if (error) return;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    bool ours = owner_gone(name, names::SNAPSHOT_FOLDER_PREFIX) || owner_gone(name, names::RESTORE_FOLDER_PREFIX);
    std::error_code ignored;
    if (ours && entry.is_directory(ignored) && !entry.is_symlink(ignored)) fs::remove_all(entry.path(), ignored);
  }
}

// mkstemp's six letters and digits after `prefix`.
bool is_temporary_name(const std::string& name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char ch) { return std::isalnum(ch); });
}

// Archives being written by an ended process, and what earlier versions
// left: empty files under a backup name, libzip's files.
void clean_archive_folder(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    std::error_code ignored;
    if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored)) continue;
    bool partial = owner_gone(name, names::PARTIAL_ARCHIVE_PREFIX);
    bool empty_backup = is_backup_name(name) && entry.file_size(ignored) == 0;
    if (partial || empty_backup || is_zip_writers_file_of_backup(name)) fs::remove(entry.path(), ignored);
  }
}

// The record's temporary files carry no process id, but the record is only
// written under the folder's exclusive lock: with the lock held, every one
// of them was left by a writer that ended before it renamed its file.
void clean_kinds_record_files(const fs::path& backups) {
  std::error_code missing;
  if (!fs::is_directory(backups, missing)) return;
  BackupFolderLock lock(backups, BackupFolderLock::Mode::exclusive);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(backups, error)) {
    std::string name = entry.path().filename().string();
    std::error_code ignored;
    if (is_temporary_name(name, names::KINDS_RECORD_TEMP_PREFIX) && entry.is_regular_file(ignored) &&
        !entry.is_symlink(ignored)) {
      fs::remove(entry.path(), ignored);
    }
  }
}

void clean_database_folder(const ServiceConfig& config) {
  fs::path folder = config.db().parent_path();
  fs::path staged = folder / names::OLD_RESTORE_STAGING;
  std::error_code ignored;
  fs::file_status status = fs::symlink_status(staged, ignored);
  if (fs::is_regular_file(status) || fs::is_symlink(status)) fs::remove(staged, ignored);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    bool ours = owner_gone(name, names::IMPORT_SPOOL_PREFIX) || owner_gone(name, names::EXPORT_FILE_PREFIX);
    if (ours && entry.is_regular_file(ignored) && !entry.is_symlink(ignored)) {
      fs::remove(entry.path(), ignored);
    }
  }
}

}  // namespace

void remove_leftovers(const ServiceConfig& config) noexcept {
  try {
    clean_temporary_folder();
    clean_archive_folder(config.backups());
    clean_archive_folder(config.automatic_backups());
    clean_database_folder(config);
    clean_kinds_record_files(config.backups());
  } catch (...) {
    // A cleanup that fails part-way leaves the rest for the next start.
  }
}

}  // namespace korvo::data_safety
