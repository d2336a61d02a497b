// The SQLite handles under the connections, and the pool that keeps a few
// of them open between blocks.
//
// Opening a handle costs more than most requests' own work: SQLite reads
// and parses the whole schema on a handle's first statement, and every
// statement text is compiled again on a new handle. A Database therefore
// hands its blocks handles from a pool, each with the statements it has
// compiled before. A handle goes back to the pool only as it came: outside
// any transaction, with the connection settings it was opened with, and on
// the same database file; a handle that ran a statement which could change
// those (a PRAGMA other than a read of the change counter, an ATTACH, a
// schema change, a temporary object) is closed instead. A handle of a file
// that has since been replaced or removed is never used again.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvo/server/store/commit_turns.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace korvo::store {

// One compiled statement a handle keeps; `in_use` while a Statement holds it.
struct KeptStatement {
  sqlite3_stmt* statement = nullptr;
  bool is_write = false;
  bool in_use = false;
};

// An open SQLite handle of one file. Belongs to one thread at a time.
class OpenHandle {
 public:
  // Opens `path` (creating an empty database when absent) with the
  // connection settings of every block: extended result codes, a 5 s wait
  // for locks, foreign keys enforced. Throws SqliteError.
  explicit OpenHandle(const std::filesystem::path& path);
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  ~OpenHandle();

  sqlite3* db() const { return db_; }

  // The kept statement of `sql`, or null when it has none; a kept statement
  // already in use counts as none.
  KeptStatement* kept(std::string_view sql);
  // Keeps `statement` for `sql`, while there is room; gives where it is
  // kept, or null when it was not kept (the caller then finalizes it).
  KeptStatement* keep(std::string_view sql, sqlite3_stmt* statement, bool is_write);

  // True when nothing was run that changes the handle beyond its data.
  bool settings_unchanged() const { return settings_unchanged_; }
  // True when the handle is still on the file now found at its path.
  bool on_file(const std::filesystem::path& path) const;

 private:
  static int watch(void* self, int action, const char*, const char*, const char*, const char*);

  sqlite3* db_ = nullptr;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool settings_unchanged_ = true;
  std::unordered_map<std::string, KeptStatement> statements_;
};

// The idle handles of one database file.
class HandlePool {
 public:
  explicit HandlePool(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }
  // An idle handle still on the file, or a new one. Throws SqliteError.
  std::unique_ptr<OpenHandle> take();
  // Takes back a handle outside any transaction; closes it when it may not
  // be used again or when enough handles are idle.
  void give_back(std::unique_ptr<OpenHandle> handle);
  // The turns of the blocks on this file.
  CommitTurns& turns() { return turns_; }

 private:
  CommitTurns turns_;
  std::filesystem::path file_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<OpenHandle>> idle_;
};

}  // namespace korvo::store
