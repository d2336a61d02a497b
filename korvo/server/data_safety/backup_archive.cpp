// Backup archives: a snapshot written under a private name and published
// under the first free backup name of its folder, the lists, name
// resolution, restore through SQLite's online backup inside a data
// replacement, removal, and the pruning and gathering of automatic ones.
#include "korvo/server/data_safety/backup_archive.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <tuple>

#include "common_core/core/text.hpp"
#include "common_core/platform/files.hpp"
#include "korvo/server/data_safety/durable_file.hpp"
#include "korvo/server/data_safety/export_import.hpp"
#include "korvo/server/data_safety/own_names.hpp"
#include "korvo/server/data_safety/replacement_database.hpp"
#include "korvo/server/data_safety/sqlite_files.hpp"
#include "korvo/server/data_safety/zip_archive.hpp"
#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/init_db.hpp"
#include "korvo/server/store/local_time.hpp"
#include "korvo/server/store/write_gate.hpp"

namespace korvo::data_safety {

using store::local_time_text;
using store::modification_time;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view NAME_PREFIX = names::ARCHIVE_PREFIX;
constexpr std::string_view NAME_SUFFIX = names::ARCHIVE_SUFFIX;
constexpr const char* SNAPSHOT_MEMBER = "korvo.db";
constexpr const char* MANIFEST_MEMBER = "manifest.json";

// Whether anything (a dangling link included) has this name.
bool name_taken(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

// The first free name of the stem "korvo-backup-<stamp>" in `folder`.
std::string free_name_with_stamp(const fs::path& folder, const std::string& stamp) {
  std::string stem = std::string(NAME_PREFIX) + stamp;
  std::string candidate = stem + std::string(NAME_SUFFIX);
  for (int n = 2; name_taken(folder / candidate); ++n) {
    candidate = stem + "-" + std::to_string(n) + std::string(NAME_SUFFIX);
  }
  return candidate;
}

std::string free_name_in(const fs::path& folder, std::time_t when) {
  return free_name_with_stamp(folder, local_time_text(when, "%Y%m%d-%H%M%S"));
}

// A name for an archive being written that no list shows and no other
// process or thread uses.
fs::path partial_archive_path(const fs::path& folder) {
  static std::atomic<std::uint64_t> counter{0};
  return folder / (own_name_prefix(names::PARTIAL_ARCHIVE_PREFIX) + std::to_string(++counter) + ".zip");
}

// Gives the finished archive the first free name for the moment `when`, in
// one step that never replaces a file: a creation that loses the race for a
// name moves on to the next counter.
fs::path publish_archive(const fs::path& written, const fs::path& folder, std::time_t when) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    fs::path candidate = folder / free_name_in(folder, when);
    if (rename_without_replacing(written, candidate)) return candidate;
  }
  throw internal_error("Neizdevās izvēlēties backup faila nosaukumu.");
}

// Adds the kind of a just published archive to the record; under the
// folder's exclusive lock. A record that cannot be written leaves the
// archive counted as manual: the archive itself is what matters.
void record_kind(const fs::path& backups, const std::string& name, BackupKind kind) {
  try {
    auto kinds = read_backup_kinds(backups);
    kinds[name] = kind;
    write_backup_kinds(backups, kinds);
  } catch (const std::exception&) {
  }
}

std::string manifest_text() {
  json::Json manifest = json::Json::object();
  manifest["app"] = "KORVO";
  manifest["type"] = "backup";
  manifest["version"] = EXPORT_VERSION;
  manifest["created_at"] = store::now();
  return json::dump_indented(manifest);
}

void write_archive(const fs::path& archive, const fs::path& database) {
  TempDirectory work(names::SNAPSHOT_FOLDER_PREFIX);
  fs::path snapshot = work.path() / SNAPSHOT_MEMBER;
  snapshot_database(database, snapshot);
  std::time_t snapshot_time = modification_time(snapshot);
  std::string manifest = manifest_text();
  write_zip(archive, {
                         {SNAPSHOT_MEMBER, snapshot, "", snapshot_time},
                         {MANIFEST_MEMBER, "", manifest, std::time(nullptr)},
                     });
  // libzip gives a new file the umask's rights; the archive holds all data.
  if (::chmod(archive.c_str(), platform::PRIVATE_FILE_MODE) != 0) {
    throw internal_error(platform_error_text(errno, archive));
  }
  flush_file(archive);
}

bool fits_list_pattern(std::string_view name) {
  return name.size() >= NAME_PREFIX.size() + NAME_SUFFIX.size() && name.starts_with(NAME_PREFIX) &&
         name.ends_with(NAME_SUFFIX);
}

// Orders archives with the same modification time by the time and counter
// in their names, so the later of two made in one moment still comes first.
std::tuple<std::string, long long> name_order(const std::string& name) {
  if (!is_backup_name(name)) return {"", 0};
  std::string stamp = name.substr(NAME_PREFIX.size(), 15);
  std::string rest = name.substr(NAME_PREFIX.size() + 15);
  long long counter = 1;
  if (rest.front() == '-') {
    std::string digits = rest.substr(1, rest.size() - 1 - NAME_SUFFIX.size());
    counter = digits.size() > 18 ? INT64_MAX : std::stoll(digits);
  }
  return {stamp, counter};
}

// The last component of a decoded path by the platform's rules; "." parts
// and trailing separators name nothing.
std::string last_path_component(const std::string& decoded) {
  std::string last;
  for (const auto& part : fs::path(decoded)) {
    fs::path name = part.filename();
    if (name.empty() || name == ".") continue;
    last = name.string();
  }
  return last;
}

std::atomic<std::uint64_t> max_restore_bytes{MAX_EXTRACTED_BYTES};

// How long a restore waits for readers of the live database to finish.
constexpr std::chrono::milliseconds READERS_WAIT{10000};

// Extracts, checks and prepares the archive's database in `work`; gives
// the path of the prepared copy. The live data is not touched.
fs::path prepared_candidate(const fs::path& archive, const fs::path& work) {
  fs::path candidate = work / SNAPSHOT_MEMBER;
  try {
    if (!extract_zip_member(archive, SNAPSHOT_MEMBER, candidate, max_restore_bytes)) {
      throw invalid_input("Backup arhīvā nav datubāzes.");
    }
  } catch (const MemberTooLarge&) {
    throw invalid_input("Backup arhīva datubāze ir pārāk liela.");
  }
  validate_sqlite(candidate);
  prepare_replacement(candidate);
  return candidate;
}

// Every entry of `folder` of a name that fits the list's pattern, newest
// first, each with the kind `kind_of_name` gives it. Call it under the
// folder's shared lock.
std::vector<BackupEntry> list_folder(const fs::path& folder,
                                     const std::function<BackupKind(const std::string&)>& kind_of_name) {
  struct Found {
    std::pair<std::time_t, long> modified;  // seconds and nanoseconds
    BackupEntry entry;
  };
  std::vector<Found> found;
  for (const auto& item : fs::directory_iterator(folder)) {
    std::string name = item.path().filename().string();
    if (!fits_list_pattern(name)) continue;
    // Every entry of a fitting name is listed as stat (following links) sees
    // it, a folder too; one deleted while the folder is read is not listed.
    struct stat info {};
    if (::stat(item.path().c_str(), &info) != 0) continue;
    found.push_back({{info.st_mtim.tv_sec, info.st_mtim.tv_nsec},
                     {name, local_time_text(info.st_mtim.tv_sec, "%Y-%m-%dT%H:%M:%S"),
                      static_cast<std::uintmax_t>(info.st_size), kind_of_name(name), item.path()}});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    auto a_order = name_order(a.entry.name);
    auto b_order = name_order(b.entry.name);
    if (a_order != b_order) return a_order > b_order;
    return a.entry.name > b.entry.name;
  });

  std::vector<BackupEntry> entries;
  entries.reserve(found.size());
  for (auto& item : found) entries.push_back(std::move(item.entry));
  return entries;
}

fs::path safe_archive_path(const fs::path& folder, std::string_view raw_name) {
  std::string name = last_path_component(text::percent_decode(raw_name));
  if (!is_backup_name(name)) throw BackupNameError("Nederīgs backup faila nosaukums.");
  fs::path path = folder / name;
  if (!name_taken(path)) throw BackupNotFound("Backup fails nav atrasts.");
  return path;
}

// Removes one archive file (never a folder of that name).
void remove_archive(const fs::path& archive) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(archive, error);
  if (error || !fs::exists(status)) throw BackupNotFound(platform_error_text(ENOENT, archive));
  if (fs::is_directory(status)) throw internal_error(platform_error_text(EISDIR, archive));
  bool removed = fs::remove(archive, error);
  if (error && error != std::errc::no_such_file_or_directory)
    throw internal_error(platform_error_text(error.value(), archive));
  if (!removed) throw BackupNotFound(platform_error_text(ENOENT, archive));
}

}  // namespace

fs::path archive_folder(const ServiceConfig& config, BackupKind kind) {
  return kind == BackupKind::automatic ? config.automatic_backups() : config.backups();
}

std::string backup_name(const ServiceConfig& config) { return backup_name_at(config, std::time(nullptr)); }

std::string backup_name_at(const ServiceConfig& config, std::time_t when) {
  return free_name_in(config.backups(), when);
}

fs::path create_backup_file(const ServiceConfig& config, BackupKind kind) {
  return *create_backup_file_if(config, kind, std::time(nullptr), {});
}

std::optional<fs::path> create_backup_file_if(const ServiceConfig& config, BackupKind kind, std::time_t when,
                                              const std::function<bool()>& wanted) {
  fs::path folder = archive_folder(config, kind);
  platform::create_private_directories(folder);
  fs::path partial = partial_archive_path(folder);
  std::optional<fs::path> archive;
  try {
    write_archive(partial, config.db());
    // Published and recorded in one hold of the lock: no list shows the
    // archive before its kind.
    BackupFolderLock lock(folder, BackupFolderLock::Mode::exclusive);
    if (!wanted || wanted()) {
      archive = publish_archive(partial, folder, when);
      if (kind != BackupKind::automatic) record_kind(folder, archive->filename().string(), kind);
    }
  } catch (...) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw;
  }
  if (!archive) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return std::nullopt;
  }
  flush_directory(folder);
  return archive;
}

BackupEntry backup_entry(const fs::path& archive) {
  return {archive.filename().string(), local_time_text(modification_time(archive), "%Y-%m-%dT%H:%M:%S"),
          fs::file_size(archive), BackupKind::manual, archive};
}

std::vector<BackupEntry> list_backups(const ServiceConfig& config) {
  fs::path folder = config.backups();
  platform::create_private_directories(folder);
  BackupFolderLock lock(folder, BackupFolderLock::Mode::shared);
  auto kinds = read_backup_kinds(folder);
  return list_folder(folder, [&](const std::string& name) { return kind_of(kinds, name); });
}

std::vector<BackupEntry> list_automatic_backups(const ServiceConfig& config) {
  fs::path folder = config.automatic_backups();
  platform::create_private_directories(folder);
  BackupFolderLock lock(folder, BackupFolderLock::Mode::shared);
  return list_folder(folder, [](const std::string&) { return BackupKind::automatic; });
}

std::optional<BackupEntry> newest_backup_of_any_kind(const ServiceConfig& config) noexcept {
  std::optional<BackupEntry> newest;
  auto newer = [](const BackupEntry& a, const BackupEntry& b) {
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return name_order(a.name) > name_order(b.name);
  };
  for (auto lister : {list_backups, list_automatic_backups}) {
    try {
      std::vector<BackupEntry> list = lister(config);
      if (!list.empty() && (!newest || newer(list.front(), *newest))) newest = list.front();
    } catch (const std::exception&) {
      // A folder that cannot be read offers nothing; the other may.
    }
  }
  return newest;
}

bool is_backup_name(std::string_view name) {
  // "korvo-backup-" + 8 digits + "-" + 6 digits, optionally "-" + digits, + ".zip".
  if (!name.starts_with(NAME_PREFIX) || !name.ends_with(NAME_SUFFIX)) return false;
  std::string_view stamp = name.substr(NAME_PREFIX.size());
  stamp.remove_suffix(NAME_SUFFIX.size());
  if (stamp.size() < 15 || stamp[8] != '-') return false;
  if (!text::all_ascii_digits(stamp.substr(0, 8)) || !text::all_ascii_digits(stamp.substr(9, 6))) return false;
  std::string_view counter = stamp.substr(15);
  return counter.empty() || (counter.front() == '-' && text::all_ascii_digits(counter.substr(1)));
}

fs::path safe_backup_path(const ServiceConfig& config, std::string_view raw_name) {
  return safe_archive_path(config.backups(), raw_name);
}

fs::path safe_automatic_backup_path(const ServiceConfig& config, std::string_view raw_name) {
  return safe_archive_path(config.automatic_backups(), raw_name);
}

fs::path restore_backup_file(const ServiceConfig& config, const fs::path& archive) {
  // No write of this process is in flight from here on, and none begins:
  // every write answered before is in the safety backup, and none can be
  // answered between it and the replacement.
  store::DataReplacement replacing;
  fs::path safety = create_backup_file(config);
  {
    TempDirectory work(names::RESTORE_FOLDER_PREFIX);
    fs::path candidate = prepared_candidate(archive, work.path());
    platform::create_private_directories(config.db().parent_path());
    replace_database_content(candidate, config.db(), READERS_WAIT);
  }
  store::init_db(config.db());
  return safety;
}

void set_max_restore_bytes(std::uint64_t bytes) { max_restore_bytes = bytes; }

void delete_backup_file(const fs::path& archive) {
  std::error_code missing;
  if (!fs::is_directory(archive.parent_path(), missing)) throw BackupNotFound(platform_error_text(ENOENT, archive));
  BackupFolderLock lock(archive.parent_path(), BackupFolderLock::Mode::exclusive);
  remove_archive(archive);
  try {
    auto kinds = read_backup_kinds(archive.parent_path());
    if (kinds.erase(archive.filename().string()) > 0) write_backup_kinds(archive.parent_path(), kinds);
  } catch (const std::exception&) {
    // A stale entry names nothing: the record drops it when next written.
  }
}

std::vector<std::string> prune_automatic_backups(const ServiceConfig& config, std::size_t keep) {
  fs::path folder = config.automatic_backups();
  platform::create_private_directories(folder);
  BackupFolderLock lock(folder, BackupFolderLock::Mode::exclusive);
  std::vector<std::string> automatic;
  for (const auto& item : fs::directory_iterator(folder)) {
    std::string name = item.path().filename().string();
    std::error_code ignored;
    if (is_backup_name(name) && item.is_regular_file(ignored)) automatic.push_back(name);
  }
  std::sort(automatic.begin(), automatic.end(),
            [](const std::string& a, const std::string& b) { return name_order(a) > name_order(b); });
  std::vector<std::string> removed;
  for (std::size_t i = keep; i < automatic.size(); ++i) {
    remove_archive(folder / automatic[i]);
    removed.push_back(automatic[i]);
  }
  return removed;
}

std::vector<std::string> move_automatic_archives(const ServiceConfig& config) {
  fs::path backups = config.backups();
  fs::path automatic = config.automatic_backups();
  std::error_code missing;
  if (!fs::is_directory(backups, missing)) return {};
  platform::create_private_directories(automatic);
  // Always the backups folder first, then the automatic one: no two
  // programs wait for each other's second lock.
  BackupFolderLock record_lock(backups, BackupFolderLock::Mode::exclusive);
  BackupFolderLock target_lock(automatic, BackupFolderLock::Mode::exclusive);
  auto kinds = read_backup_kinds(backups);
  std::vector<std::string> moved;
  for (auto recorded = kinds.begin(); recorded != kinds.end();) {
    const std::string& name = recorded->first;
    bool movable = recorded->second == BackupKind::automatic && is_backup_name(name) &&
                   fs::is_regular_file(fs::symlink_status(backups / name, missing));
    if (!movable) {
      ++recorded;
      continue;
    }
    std::string stamp = name.substr(NAME_PREFIX.size(), 15);
    bool done = false;
    for (int attempt = 0; attempt < 10000 && !done; ++attempt) {
      try {
        done = rename_without_replacing(backups / name, automatic / free_name_with_stamp(automatic, stamp));
      } catch (const Error&) {
        break;  // another file system, no rights: the archive stays a listed one
      }
    }
    if (!done) {
      ++recorded;
      continue;
    }
    moved.push_back(name);
    recorded = kinds.erase(recorded);
  }
  if (!moved.empty()) {
    write_backup_kinds(backups, kinds);
    flush_directory(automatic);
    flush_directory(backups);
  }
  return moved;
}

}  // namespace korvo::data_safety
