// Open SQLite handles, their kept statements, and the pool of idle ones.
#include "korvo/server/store/open_handle.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <string_view>

#include "common_core/core/latvian_order.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::store {
namespace {

// One idle handle for each request that may run at once (the server has
// at most 64 workers): a handle opened afresh pays for the schema, its
// statements and a cold page cache, which under many clients cost more than
// the page itself. Each holds at most SQLite's default page cache, and no
// more handles are idle than ever ran at once.
constexpr std::size_t MAX_IDLE_HANDLES = 64;

// Statement texts a handle keeps compiled: every fixed text of the service
// fits; texts built with a varying number of parts are not kept past it.
constexpr std::size_t MAX_KEPT_STATEMENTS = 256;

bool identity_of(const std::filesystem::path& path, dev_t& device, ino_t& inode) {
  struct stat found {};
  if (::stat(path.c_str(), &found) != 0) return false;
  device = found.st_dev;
  inode = found.st_ino;
  return true;
}

int compare_latvian_texts(void*, int a_size, const void* a, int b_size, const void* b) {
  return text::compare_latvian(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(a_size)),
                               std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(b_size)));
}

}  // namespace

OpenHandle::OpenHandle(const std::filesystem::path& path) {
  // A handle belongs to one thread at a time, so SQLite's own per-call mutex is not needed.
  int rc =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
    rc = sqlite3_exec(db_, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    // "COLLATE LATVIAN" in a query orders texts as a Latvian reader expects.
    // Only queries use it, never the schema, so other programs still read
    // the file.
    rc = sqlite3_create_collation_v2(db_, "LATVIAN", SQLITE_UTF8, nullptr, &compare_latvian_texts, nullptr);
  }
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    throw SqliteError(rc, message);
  }
  // From here on, the compiler reports each statement's actions to watch().
  sqlite3_set_authorizer(db_, &OpenHandle::watch, this);
  if (!identity_of(path, device_, inode_)) settings_unchanged_ = false;
}

OpenHandle::~OpenHandle() {
  for (auto& [sql, kept] : statements_) sqlite3_finalize(kept.statement);
  sqlite3_close_v2(db_);
}

int OpenHandle::watch(void* self, int action, const char* detail, const char* argument, const char*, const char*) {
  switch (action) {
    case SQLITE_PRAGMA:
      // The search index reads the file's change counter for itself before
      // it trusts what it kept; reading it changes nothing.
      if (!argument && detail && std::string_view(detail) == "data_version") break;
      static_cast<OpenHandle*>(self)->settings_unchanged_ = false;
      break;
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      break;
    default:
      // A PRAGMA, an ATTACH, a schema change or a temporary object: the
      // handle is no longer the one every block expects.
      static_cast<OpenHandle*>(self)->settings_unchanged_ = false;
  }
  return SQLITE_OK;
}

KeptStatement* OpenHandle::kept(std::string_view sql) {
  auto found = statements_.find(std::string(sql));
  if (found == statements_.end() || found->second.in_use) return nullptr;
  return &found->second;
}

KeptStatement* OpenHandle::keep(std::string_view sql, sqlite3_stmt* statement, bool is_write) {
  if (!statement || statements_.size() >= MAX_KEPT_STATEMENTS) return nullptr;
  auto [at, added] = statements_.try_emplace(std::string(sql), KeptStatement{statement, is_write, false});
  return added ? &at->second : nullptr;
}

bool OpenHandle::on_file(const std::filesystem::path& path) const {
  dev_t device = 0;
  ino_t inode = 0;
  return identity_of(path, device, inode) && device == device_ && inode == inode_;
}

std::unique_ptr<OpenHandle> HandlePool::take() {
  std::unique_ptr<OpenHandle> handle;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      handle = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  // Checked on every use: the file may have been replaced or removed since
  // the handle was last used, and its data is then elsewhere.
  if (handle && handle->on_file(file_)) {
    sqlite3_busy_timeout(handle->db(), 5000);  // the one setting a caller may change without SQL
    return handle;
  }
  if (handle) {
    std::vector<std::unique_ptr<OpenHandle>> stale;
    {
      std::lock_guard lock(mutex_);
      stale.swap(idle_);
    }
    handle.reset();  // closed outside the lock, with the other stale ones
  }
  return std::make_unique<OpenHandle>(file_);
}

void HandlePool::give_back(std::unique_ptr<OpenHandle> handle) {
  if (!handle->settings_unchanged() || !sqlite3_get_autocommit(handle->db())) return;
  std::lock_guard lock(mutex_);
  if (idle_.size() < MAX_IDLE_HANDLES) idle_.push_back(std::move(handle));
  // Otherwise the handle closes with the parameter, after the lock is let go.
}

}  // namespace korvo::store
