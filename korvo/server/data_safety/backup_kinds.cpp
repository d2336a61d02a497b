// The record of backup kinds: its lock, reading and atomic writing.
#include "korvo/server/data_safety/backup_kinds.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common_core/core/error.hpp"
#include "common_core/core/json.hpp"
#include "common_core/platform/files.hpp"
#include "korvo/server/data_safety/own_names.hpp"

namespace korvo::data_safety {
namespace fs = std::filesystem;

namespace {

// Keeps a JSON record that maps archive names to kinds, with this table as the single source for
// both directions of the text conversion. Reading is lenient and falls back to an empty map or
// skips single entries, while locking and writing report failures by throwing. An update takes the
// exclusive lock, reads the map, changes it and writes it back under that same lock, since the
// write replaces the whole record.
constexpr std::pair<BackupKind, std::string_view> KIND_TEXTS[] = {
    {BackupKind::automatic, "automatic"},
    {BackupKind::manual, "manual"},
    {BackupKind::safety, "safety"},
};

}  // namespace

std::string_view backup_kind_text(BackupKind kind) {
  for (const auto& [known, text] : KIND_TEXTS) {
    if (known == kind) return text;
  }
  return "manual";
}

std::optional<BackupKind> backup_kind_from_text(std::string_view text) {
  for (const auto& [known, name] : KIND_TEXTS) {
    if (name == text) return known;
  }
  return std::nullopt;
}

BackupFolderLock::BackupFolderLock(const fs::path& backups, Mode mode) {
  fd_ = ::open(backups.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw internal_error(platform::platform_error_text(errno, backups));
  int operation = mode == Mode::exclusive ? LOCK_EX : LOCK_SH;
  // A signal can interrupt the blocking wait, so EINTR means waiting again rather than failing.
  while (::flock(fd_, operation) != 0) {
    if (errno == EINTR) continue;
    // Closing may overwrite errno, so it is saved first. The destructor does not run when a
    // constructor throws, so the descriptor must be closed here.
    int error = errno;
    ::close(fd_);
    throw internal_error(platform::platform_error_text(error, backups));
  }
}

BackupFolderLock::~BackupFolderLock() { ::close(fd_); }  // closing releases the lock

std::map<std::string, BackupKind> read_backup_kinds(const fs::path& backups) {
  std::map<std::string, BackupKind> kinds;
  std::error_code missing;
  // With the error_code overload, a status query that fails returns false instead of throwing, and
  // so counts as no record.
  if (!fs::is_regular_file(backups / BACKUP_KINDS_FILE, missing)) return kinds;
  try {
    json::Json record = json::parse(platform::read_whole_file(backups / BACKUP_KINDS_FILE));
    if (!record.is_object() || !record.contains("kinds") || !record["kinds"].is_object()) return kinds;
    for (const auto& [name, text] : record["kinds"].items()) {
      if (!text.is_string()) continue;
      // An entry with an unknown kind text is skipped alone; kind_of then reports that archive as
      // manual, and the other entries stay.
      if (auto kind = backup_kind_from_text(text.get_ref<const std::string&>())) kinds[name] = *kind;
    }
  } catch (const std::exception&) {
    // An unreadable record names no kind: every archive counts as manual.
    kinds.clear();
  }
  return kinds;
}

BackupKind kind_of(const std::map<std::string, BackupKind>& kinds, const std::string& name) {
  auto found = kinds.find(name);
  return found == kinds.end() ? BackupKind::manual : found->second;
}

void write_backup_kinds(const fs::path& backups, const std::map<std::string, BackupKind>& kinds) {
  json::Json named = json::Json::object();
  for (const auto& [name, kind] : kinds) {
    std::error_code ignored;
    // symlink_status does not follow links, so a name whose link target is gone still keeps its
    // entry.
    if (fs::exists(fs::symlink_status(backups / name, ignored))) named[name] = std::string(backup_kind_text(kind));
  }
  json::Json record = json::Json::object();
  record["app"] = "KORVO";
  record["type"] = "backup-kinds";
  record["version"] = 1;
  record["kinds"] = std::move(named);
  platform::replace_file_atomically(backups / BACKUP_KINDS_FILE, json::dump_indented(record),
                                    names::KINDS_RECORD_TEMP_PREFIX, platform::PRIVATE_FILE_MODE);
}

}  // namespace korvo::data_safety
