// Database connections used as one block.
//
// A ClosingConnection is opened by conn() and lives for one block of work:
// statements before the first INSERT, UPDATE, DELETE or REPLACE run each on
// their own; that first write begins a deferred transaction that holds every
// later statement. commit() ends the block normally; a connection destroyed
// without commit() (a failure unwinding) rolls back. Either way the block
// is over: its handle is closed, or handed back to its database's pool of
// idle handles when it is as it was opened (open_handle.hpp).
//
// Blocks that read data they will write from begin with begin_write(), so
// that what they read cannot change before they commit; blocks that answer
// with several reads begin with begin_read(), so that the reads show one
// committed state. Every write transaction passes the write gate
// (write_gate.hpp) from its first write until the connection closes.
//
// Rows come back as JSON objects: column name to value, in column order
// (INTEGER as integer, REAL as float, TEXT as text, NULL as null).
// A connection belongs to the thread that opened it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common_core/core/error.hpp"
#include "common_core/core/json.hpp"
#include "common_core/core/stored_value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace korvo::store {

using json::Json;
using Row = Json;
using Params = std::vector<Json>;
// Typed values to bind, in their statement's order.
using Values = std::vector<core::StoredValue>;

// A failure reported by SQLite; what() is SQLite's own message
// ("database is locked", "no such table: x", ...). Its kind is busy for a
// lock that did not come free, internal otherwise.
class SqliteError : public Error {
 public:
  SqliteError(int code, const std::string& message) : SqliteError(code, message, kind_of(code)) {}
  int code() const { return code_; }

 protected:
  SqliteError(int code, const std::string& message, ErrorKind kind) : Error(message, kind), code_(code) {}

 private:
  static ErrorKind kind_of(int code);
  int code_;
};

// A constraint violation (UNIQUE, NOT NULL, FOREIGN KEY, primary key), a
// conflict: what() is SQLite's own text, user_message() the Latvian
// integrity message (integrity.hpp).
class IntegrityError : public SqliteError {
 public:
  IntegrityError(int code, const std::string& engine_message)
      : SqliteError(code, engine_message, ErrorKind::conflict) {}
  std::string user_message() const override;
};

// A prepared statement of one connection, to run many times with new
// parameters. It must not outlive its connection.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

 private:
  friend class ClosingConnection;
  friend class RowCursor;
  Statement(sqlite3_stmt* handle, bool is_write, bool* kept_in_use = nullptr)
      : handle_(handle), is_write_(is_write), kept_in_use_(kept_in_use) {}
  sqlite3_stmt* handle_;
  bool is_write_;
  bool* kept_in_use_;  // a statement its handle keeps: reset and handed back, not finalized
};

class OpenHandle;
class CommitTurns;
class HandlePool;

// The row a statement is on, seen from inside each_row: its columns read
// one by one with their stored types, without building a Json row. Column
// indexes run from 0 to size() - 1; an index outside that range reads as
// NULL. A text it gives stays valid until the visitor returns or reads the
// same column as another type.
class RowView {
 public:
  enum class Type { integer, real, text, null };

  // The number of columns.
  int size() const;
  // The column's name as the statement gives it.
  std::string_view name(int column) const;
  // The stored type of this row's value (BLOB values count as text).
  Type type(int column) const;
  bool is_null(int column) const { return type(column) == Type::null; }
  // The value as SQLite converts it: integer and real as numbers, text
  // parsed the way SQLite casts it, NULL as 0 / 0.0 / "".
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string_view text(int column) const;
  // The value as query() would give it in its row object.
  Json value(int column) const;
  // The value by its stored type (integer, double, text or null).
  core::StoredValue stored(int column) const;

 private:
  friend class ClosingConnection;
  friend class RowCursor;
  explicit RowView(sqlite3_stmt* statement) : statement_(statement) {}
  sqlite3_stmt* statement_;
};

// The rows of one read statement, stepped through one at a time, for
// readers that walk several statements side by side. It must not outlive
// its connection; the row it is on stays readable until the next step.
class RowCursor {
 public:
  RowCursor(RowCursor&&) noexcept = default;
  // Steps to the next row: false after the last one. Throws SqliteError.
  bool next();
  const RowView& row() const { return row_; }

 private:
  friend class ClosingConnection;
  RowCursor(Statement statement, sqlite3* db);
  Statement statement_;
  RowView row_;
  sqlite3* db_;
  bool done_ = false;
};

class ClosingConnection {
 public:
  // Opens `path` (creating an empty database when absent), with a 5 s wait
  // for locks and foreign keys enforced. Throws SqliteError.
  explicit ClosingConnection(const std::filesystem::path& path);
  // A block on a handle of `pool` (see open_handle.hpp), which takes the
  // handle back when the block ends. Throws SqliteError.
  explicit ClosingConnection(const std::shared_ptr<HandlePool>& pool);
  ClosingConnection(ClosingConnection&& other) noexcept;
  ClosingConnection& operator=(ClosingConnection&&) = delete;
  ClosingConnection(const ClosingConnection&) = delete;
  // Rolls back an open transaction and closes; never throws.
  ~ClosingConnection();

  // Runs one statement and gives all its rows. Throws SqliteError/IntegrityError,
  // also when the text holds a second statement (it would not run).
  std::vector<Row> query(std::string_view sql, const Params& params = {});
  // Runs one statement and calls `visit` on each of its rows in turn, for
  // readers of many rows that need no row objects. Throws like query(), and
  // lets a failure of `visit` pass on (the statement is then dropped).
  void each_row(std::string_view sql, const Params& params, const std::function<void(const RowView&)>& visit);
  // A cursor over the rows of one statement that writes nothing. Throws
  // SqliteError, and korvo::Error for a statement that would write.
  RowCursor cursor(std::string_view sql, const Params& params = {});
  // The first row, if any.
  std::optional<Row> query_one(std::string_view sql, const Params& params = {});
  // Runs one statement, ignoring any rows.
  void execute(std::string_view sql, const Params& params = {});
  // Runs several statements separated by ';' (schema scripts), each on its own.
  void execute_script(std::string_view sql);

  Statement prepare(std::string_view sql);
  void run(Statement& statement, const Params& params);
  // Runs `statement` with typed values (a truth value binds as 1 or 0).
  void run_values(Statement& statement, const Values& values);

  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int changes() const;
  // True while the block's transaction is open.
  bool in_transaction() const;

  // Begins the block's write transaction now and takes SQLite's write lock
  // (BEGIN IMMEDIATE), waiting up to 5 s for other writers. Call before the
  // first statement of the block. Throws SqliteError ("database is locked").
  void begin_write();
  // Begins a read transaction: every later read of the block sees the same
  // committed state. Call before the first statement of the block.
  void begin_read();

  // Ends the block normally: commits the open transaction, then closes.
  void commit();

  sqlite3* handle() const { return db_; }

 private:
  explicit ClosingConnection(std::unique_ptr<OpenHandle> handle, std::shared_ptr<HandlePool> pool);
  void begin_if_write(bool is_write);
  void enter_gate();
  std::vector<Row> step_all(sqlite3_stmt* statement, bool collect);
  void close() noexcept;

  std::unique_ptr<OpenHandle> handle_;
  std::shared_ptr<HandlePool> pool_;  // null: the handle is closed with the block
  sqlite3* db_ = nullptr;             // the handle's, while the block is open
  bool holds_gate_ = false;           // passed the write gate; left when the connection closes
  // Of the pool's commit turns: counted as an open block, or holding the
  // writer's turn (commit_turns.hpp).
  bool open_block_ = false;
  bool writer_ = false;
  bool wrote_ = false;  // the block's transaction has written
};

// The database file of a service, as the configuration names it: the one
// handle through which every block of the service opens its connection.
// A value; any thread may use it, and its copies share one pool of open
// handles (open_handle.hpp).
class Database {
 public:
  explicit Database(std::filesystem::path file);
  const std::filesystem::path& file() const { return file_; }
  // A new connection, to be used as one block. Throws SqliteError.
  ClosingConnection connect() const { return ClosingConnection(pool_); }
  // How this process's blocks on the file take their turns.
  CommitTurns& turns() const;

 private:
  std::filesystem::path file_;
  std::shared_ptr<HandlePool> pool_;
};

// Runs `work(c)` as one block on a new connection to `db`: commits when it
// returns, rolls back when it throws (and lets the failure pass on).
template <class Work>
auto with_block(const Database& db, Work&& work) {
  ClosingConnection c = db.connect();
  if constexpr (std::is_void_v<decltype(work(c))>) {
    work(c);
    c.commit();
  } else {
    auto result = work(c);
    c.commit();
    return result;
  }
}

// Raises SqliteError or IntegrityError for a failed SQLite call.
[[noreturn]] void raise_sqlite_error(sqlite3* db, int code);

}  // namespace korvo::store
