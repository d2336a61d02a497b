// Snapshot and validation of database files with the SQLite C API.
#include "korvo/server/data_safety/sqlite_files.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>

#include "common_core/core/error.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::data_safety {
namespace fs = std::filesystem;

namespace {

struct CloseDatabase {
  // The v2 close accepts a connection that still has open statements and frees it once the last is
  // finalized, so the order in which the two owners go out of scope is not critical.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Without a connection (SQLite could not allocate one) only the general text for the code is
// available; otherwise the message is the connection's latest, so call this before anything else
// runs on it.
[[noreturn]] void fail(sqlite3* db, int rc) {
  throw store::SqliteError(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

Database open_database(const fs::path& path, int flags) {
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(path.string().c_str(), &handle, flags, nullptr);
  // Owned before the result is checked, because a failed open usually still returns a handle that
  // must be closed.
  Database db(handle);
  if (rc != SQLITE_OK) fail(handle, rc);
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, 5000);
  return db;
}

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* handle = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &handle, nullptr);
  Statement statement(handle);
  if (rc != SQLITE_OK) fail(db, rc);
  return statement;
}

}  // namespace

// Shared by validate_sqlite and the structure check in prepare_replacement, which lets service
// tables outside this list be missing before the preparation runs.
const std::vector<std::string>& required_tables() {
  static const std::vector<std::string> tables = {"works",        "catalog",       "objects",
                                                  "workers",      "settings",      "work_items",
                                                  "work_workers", "work_expenses", "catalog_groups"};
  return tables;
}

// Follows SQLite's affinity rules, where the first match wins, so the order of the tests matters:
// "FLOATING POINT" gives 'I' because "point" contains "int", "VARCHAR(20)" gives 'T', an empty
// type 'B' and "DECIMAL(10,2)" 'N'.
char column_affinity(std::string_view declared_type) {
  std::string type = text::lower_ascii(declared_type);
  auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
  if (has("int")) return 'I';
  if (has("char") || has("clob") || has("text")) return 'T';
  if (has("blob") || type.empty()) return 'B';
  if (has("real") || has("floa") || has("doub")) return 'R';
  return 'N';
}

void snapshot_database(const fs::path& source, const fs::path& target) {
  Database from = open_database(source, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  Database to = open_database(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
  if (backup == nullptr) fail(to.get(), sqlite3_errcode(to.get()));
  // -1 copies all remaining pages in one step; the handle is finished before either result is
  // checked, so no error path leaks it.
  int step = sqlite3_backup_step(backup, -1);
  int finish = sqlite3_backup_finish(backup);
  // Checked separately, since finish does not report a step that ended busy or locked.
  if (step != SQLITE_DONE) throw store::SqliteError(step, sqlite3_errstr(step));
  if (finish != SQLITE_OK) fail(to.get(), finish);
}

// Overwrites the content of `live` through SQLite's own locking rather than swapping files. A busy
// or locked step is retried until `wait` has passed; any other result ends the loop at once.
void replace_database_content(const fs::path& source, const fs::path& live, std::chrono::milliseconds wait) {
  Database from = open_database(source, SQLITE_OPEN_READONLY);
  Database to = open_database(live, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Short waits inside each step; the loop below bounds the whole.
  sqlite3_busy_timeout(to.get(), 100);
  sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
  if (backup == nullptr) fail(to.get(), sqlite3_errcode(to.get()));
  auto deadline = std::chrono::steady_clock::now() + wait;
  int step = SQLITE_OK;
  while (true) {
    step = sqlite3_backup_step(backup, -1);
    bool busy = step == SQLITE_BUSY || step == SQLITE_LOCKED;
    // The deadline is tested after the attempt, so even a `wait` of zero tries once, and the last
    // step may run past it.
    if (!busy || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Finishing an unfinished copy rolls the live file back to where it was.
  int finish = sqlite3_backup_finish(backup);
  if (step != SQLITE_DONE) throw store::SqliteError(step, sqlite3_errstr(step));
  if (finish != SQLITE_OK) fail(to.get(), finish);
}

void validate_sqlite(const fs::path& path) {
  Database db = open_database(path, SQLITE_OPEN_READONLY);
  // The file comes from outside: its schema must not run code of its own.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

  {
    Statement check = prepare(db.get(), "PRAGMA integrity_check");
    // A sound database yields the single row "ok" and a damaged one lists its problems, so the
    // first row decides; no row at all counts as unsound.
    int rc = sqlite3_step(check.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(db.get(), rc);
    const unsigned char* first = rc == SQLITE_ROW ? sqlite3_column_text(check.get(), 0) : nullptr;
    bool sound = first != nullptr && std::string(reinterpret_cast<const char*>(first)) == "ok";
    if (!sound) throw invalid_input("Rezerves kopijas datubāze nav korekta.");
  }

  std::set<std::string> present;
  Statement tables = prepare(db.get(), "SELECT name FROM sqlite_master WHERE type='table'");
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(tables.get())) == SQLITE_ROW) {
    if (const unsigned char* name = sqlite3_column_text(tables.get(), 0)) {
      present.insert(reinterpret_cast<const char*>(name));
    }
  }
  if (rc != SQLITE_DONE) fail(db.get(), rc);
  // Names are compared exactly, so a table stored as "Works" does not count as "works"; additional
  // tables are accepted.
  bool complete = std::all_of(required_tables().begin(), required_tables().end(),
                              [&](const std::string& table) { return present.count(table) > 0; });
  if (!complete) throw invalid_input("Rezerves kopija nav KORVO datubāze.");
}

}  // namespace korvo::data_safety
