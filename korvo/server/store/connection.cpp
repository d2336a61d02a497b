// ClosingConnection: SQLite connections with the block discipline.
#include "korvo/server/store/connection.hpp"

#include <sqlite3.h>

#include <cctype>
#include <ctime>

#include "korvo/server/store/integrity.hpp"
#include "korvo/server/store/local_time.hpp"
#include "korvo/server/store/open_handle.hpp"
#include "korvo/server/store/write_gate.hpp"

namespace korvo::store {
namespace {

// The position of the first character of `sql` that is not white space, a
// comment or (with `semicolons`) a ";"; npos when there is none.
std::size_t skip_separators(std::string_view sql, bool semicolons) {
  std::size_t pos = 0;
  while (pos < sql.size()) {
    if (std::isspace(static_cast<unsigned char>(sql[pos])) || (semicolons && sql[pos] == ';')) {
      ++pos;
    } else if (sql.compare(pos, 2, "--") == 0) {
      // Lands on the newline itself, which the next round skips as white space. Without a newline
      // the comment runs to the end of the text and nothing follows it.
      pos = sql.find('\n', pos);
      if (pos == std::string_view::npos) return pos;
    } else if (sql.compare(pos, 2, "/*") == 0) {
      pos = sql.find("*/", pos);
      if (pos == std::string_view::npos) return pos;
      pos += 2;
    } else {
      return pos;
    }
  }
  return std::string_view::npos;
}

bool only_separators(std::string_view sql) { return skip_separators(sql, true) == std::string_view::npos; }

// True when the statement's first word makes it a data change that must run
// inside the block's transaction.
bool is_write_statement(std::string_view sql) {
  std::size_t pos = skip_separators(sql, false);
  if (pos == std::string_view::npos) return false;
  std::string word;
  while (pos < sql.size() && std::isalpha(static_cast<unsigned char>(sql[pos]))) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[pos])));
    ++pos;
  }
  return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE";
}

// Binds `params` by position. The reset comes first because SQLite refuses to bind to a statement
// that is still being stepped, and clearing makes a parameter without a value NULL instead of
// leaving the one from the run before.
void bind_all(sqlite3* db, sqlite3_stmt* statement, const Params& params) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Json& value = params[i];
    // SQLite counts parameters from 1, so params[0] goes to the first "?". A value beyond the last
    // parameter makes the bind call fail, which is raised below.
    int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    switch (value.type()) {
      case Json::value_t::null:
        rc = sqlite3_bind_null(statement, index);
        break;
      case Json::value_t::boolean:
        rc = sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
        break;
      case Json::value_t::number_integer:
        rc = sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned: {
        auto number = value.get<std::uint64_t>();
        // SQLite's integers are signed: 9223372036854775807 is bound, while 9223372036854775808
        // would turn negative in the cast and is refused.
        if (number > static_cast<std::uint64_t>(INT64_MAX))
          throw SqliteError(SQLITE_RANGE, "integer too large for SQLite");
        rc = sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(number));
        break;
      }
      case Json::value_t::number_float:
        rc = sqlite3_bind_double(statement, index, value.get<double>());
        break;
      case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        // SQLITE_TRANSIENT makes SQLite copy the text. cursor() needs this: its rows are stepped
        // after it has returned, when the caller's `params` may be gone.
        rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      default:
        // Arrays and objects have no column type; storing their JSON text
        // would hide a caller's mistake.
        throw SqliteError(SQLITE_MISMATCH, "Error binding parameter " + std::to_string(index) + ": unsupported type");
    }
    if (rc != SQLITE_OK) raise_sqlite_error(db, rc);
  }
}

// The counterpart of bind_all() for values held in a variant: the held alternative picks the
// overload of Bind, so there is no unsupported type to refuse at run time.
void bind_values(sqlite3* db, sqlite3_stmt* statement, const Values& values) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  for (std::size_t i = 0; i < values.size(); ++i) {
    int index = static_cast<int>(i) + 1;
    struct Bind {
      sqlite3_stmt* statement;
      int index;
      int operator()(std::monostate) const { return sqlite3_bind_null(statement, index); }
      int operator()(bool flag) const { return sqlite3_bind_int64(statement, index, flag ? 1 : 0); }
      int operator()(std::int64_t number) const { return sqlite3_bind_int64(statement, index, number); }
      int operator()(double number) const { return sqlite3_bind_double(statement, index, number); }
      int operator()(const std::string& text) const {
        return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
    };
    int rc = std::visit(Bind{statement, index}, values[i]);
    if (rc != SQLITE_OK) raise_sqlite_error(db, rc);
  }
}

Json column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
      return nullptr;
    default: {
      // The text is asked for before its length, since the conversion to text can change the
      // number of bytes. Building the string from that length keeps zero bytes inside it; blobs
      // come this way too.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      int length = sqlite3_column_bytes(statement, column);
      return std::string(text ? text : "", static_cast<std::size_t>(length));
    }
  }
}

}  // namespace

ErrorKind SqliteError::kind_of(int code) {
  // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517 = 2 * 256 +
  // 5, which gives 5, SQLITE_BUSY, and so counts as busy.
  int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? ErrorKind::busy : ErrorKind::internal;
}

std::string IntegrityError::user_message() const { return integrity_message(what()); }

void raise_sqlite_error(sqlite3* db, int code) {
  // The handle's message describes its latest failure, so this must run before another call on the
  // same handle replaces it. Without a handle there is just the general text for the code.
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  if ((code & 0xFF) == SQLITE_CONSTRAINT) throw IntegrityError(code, message);
  throw SqliteError(code, message);
}

Statement::Statement(Statement&& other) noexcept
    : handle_(other.handle_), is_write_(other.is_write_), kept_in_use_(other.kept_in_use_) {
  // The source is left with neither a handle nor a flag, so its destructor finalizes a null
  // pointer, which SQLite ignores, and does not free the kept statement for others while this one
  // uses it.
  other.handle_ = nullptr;
  other.kept_in_use_ = nullptr;
}

Statement::~Statement() {
  // A kept statement is borrowed: it is reset, so that an unfinished read ends, and its flag is
  // cleared last, when it is ready for the next prepare(). Any other statement is owned here and
  // finalized.
  if (kept_in_use_) {
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
    *kept_in_use_ = false;
  } else {
    sqlite3_finalize(handle_);
  }
}

// A connection with a handle of its own and no pool: it takes no commit turns, but its writes
// still pass the write gate.
ClosingConnection::ClosingConnection(const std::filesystem::path& path)
    : ClosingConnection(std::make_unique<OpenHandle>(path), nullptr) {}

CommitTurns& Database::turns() const { return pool_->turns(); }

ClosingConnection::ClosingConnection(const std::shared_ptr<HandlePool>& pool) : ClosingConnection(pool->take(), pool) {}

ClosingConnection::ClosingConnection(std::unique_ptr<OpenHandle> handle, std::shared_ptr<HandlePool> pool)
    : handle_(std::move(handle)), pool_(std::move(pool)), db_(handle_->db()) {
  // enter_block() may wait for a running commit. `open_block_` records that a leave_block() is
  // owed, which enter_gate() or close() pays once.
  if (pool_) {
    pool_->turns().enter_block();
    open_block_ = true;
  }
}

ClosingConnection::ClosingConnection(ClosingConnection&& other) noexcept
    : handle_(std::move(other.handle_)),
      pool_(std::move(other.pool_)),
      db_(other.db_),
      holds_gate_(other.holds_gate_),
      open_block_(other.open_block_),
      writer_(other.writer_),
      wrote_(other.wrote_) {
  // What the block owes (rollback, turns, gate) moves with it. With these cleared, close() on the
  // source does nothing; otherwise the turns and the gate would be given back twice.
  other.db_ = nullptr;
  other.holds_gate_ = false;
  other.open_block_ = false;
  other.writer_ = false;
  other.wrote_ = false;
}

ClosingConnection::~ClosingConnection() { close(); }

void ClosingConnection::close() noexcept {
  if (db_) {
    // Autocommit is off while a transaction is open, so whatever was not committed is undone here,
    // before the handle goes back to the pool and before the turns let another block go on.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // Makes a second close() skip this part, as happens when the destructor runs after commit().
    db_ = nullptr;
    if (pool_) {
      pool_->give_back(std::move(handle_));
      if (writer_) pool_->turns().leave_writer();
      if (open_block_) pool_->turns().leave_block();
      writer_ = open_block_ = wrote_ = false;
      pool_.reset();
    }
    handle_.reset();
  }
  if (holds_gate_) {
    holds_gate_ = false;
    gate::leave_write();
  }
}

namespace {

// True inside a transaction, or when a statement that reads has been stepped and is neither
// finished nor reset, such as a RowCursor stopped halfway through its rows.
bool holds_read_lock(sqlite3* db) {
  if (!sqlite3_get_autocommit(db)) return true;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
    if (sqlite3_stmt_busy(s) && sqlite3_stmt_readonly(s)) return true;
  }
  return false;
}

}  // namespace

void ClosingConnection::enter_gate() {
  // A writer is not one of the blocks a commit waits for: it commits itself,
  // and while it waits for the gate (held by a restore) it reads nothing.
  // A block inside a read transaction, or with a read still under way,
  // holds its read lock, though: it stays counted, and SQLite alone decides
  // whether it may write (waiting for a writer whose commit waits for this
  // very lock would hold both up to the bound).
  bool reading = db_ && !writer_ && holds_read_lock(db_);
  // Runs before every write of the block. The first one trades the open block for the writer's
  // turn; later ones find `writer_` set and change nothing. If a cursor is still being read, the
  // block stays counted and takes no writer's turn, yet `wrote_` makes its commit take a commit
  // turn.
  if (pool_ && open_block_ && !reading) {
    pool_->turns().leave_block();
    open_block_ = false;
  }
  if (!holds_gate_) holds_gate_ = gate::enter_write();
  wrote_ = true;
  if (pool_ && !writer_ && !reading) {
    pool_->turns().enter_writer();
    // Set even when enter_writer() gave up waiting: leave_writer() ignores a thread that does not
    // hold the turn.
    writer_ = true;
  }
}

void ClosingConnection::begin_if_write(bool is_write) {
  if (!is_write) return;
  enter_gate();
  // The engine's own state decides, not a flag of ours: a transaction that
  // the engine rolled back by itself (a full disk, an I/O error) or one that
  // a caller's own statement ended must be begun again by the next write.
  if (!sqlite3_get_autocommit(db_)) return;
  // A plain BEGIN takes no lock yet. The statement that follows takes it, so a busy file shows up
  // as a failure of that statement.
  int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) raise_sqlite_error(db_, rc);
}

// Takes SQLite's write lock at once, so no other connection can change what the block reads before
// it writes. SQLite refuses a BEGIN inside a transaction, so this must come before the block's
// other writes; these then join the transaction.
void ClosingConnection::begin_write() {
  enter_gate();
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) raise_sqlite_error(db_, rc);
}

// Makes the block's reads see one state of the file, fixed by the first read and held until
// commit() or close(). A write made later in such a block keeps it counted as open.
void ClosingConnection::begin_read() {
  int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) raise_sqlite_error(db_, rc);
}

std::vector<Row> ClosingConnection::step_all(sqlite3_stmt* statement, bool collect) {
  std::vector<Row> rows;
  if (!statement) return rows;  // the text held only white space or comments
  // Steps to the end even when `collect` is false, since a statement that returns rows is complete
  // only after its last one.
  int columns = sqlite3_column_count(statement);
  while (true) {
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      sqlite3_reset(statement);
      raise_sqlite_error(db_, rc);
    }
    if (!collect) continue;
    Row row = Json::object();
    for (int column = 0; column < columns; ++column) {
      // Rows are keyed by column name, so of two columns with the same name the later wins:
      // "SELECT a.id, b.id" leaves just b's "id" unless they are given aliases.
      row[sqlite3_column_name(statement, column)] = column_value(statement, column);
    }
    rows.push_back(std::move(row));
  }
  sqlite3_reset(statement);
  return rows;
}

int RowView::size() const { return sqlite3_column_count(statement_); }

std::string_view RowView::name(int column) const {
  const char* text = sqlite3_column_name(statement_, column);
  return text ? std::string_view(text) : std::string_view();
}

RowView::Type RowView::type(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
      return Type::integer;
    case SQLITE_FLOAT:
      return Type::real;
    case SQLITE_NULL:
      return Type::null;
    // Blobs are reported as text too, in line with column_value().
    default:
      return Type::text;
  }
}

std::int64_t RowView::integer(int column) const { return sqlite3_column_int64(statement_, column); }

double RowView::real(int column) const { return sqlite3_column_double(statement_, column); }

// The view points into SQLite's memory and holds until the statement is stepped, reset or
// finalized; stored() and value() copy and may be kept longer.
std::string_view RowView::text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  if (!text) return {};
  return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

Json RowView::value(int column) const { return column_value(statement_, column); }

core::StoredValue RowView::stored(int column) const {
  switch (type(column)) {
    case Type::integer:
      return integer(column);
    case Type::real:
      return real(column);
    case Type::text:
      return std::string(text(column));
    case Type::null:
      break;
  }
  return std::monostate();
}

void ClosingConnection::each_row(std::string_view sql, const Params& params,
                                 const std::function<void(const RowView&)>& visit) {
  Statement statement = prepare(sql);
  begin_if_write(statement.is_write_);
  bind_all(db_, statement.handle_, params);
  if (!statement.handle_) return;  // the text held only white space or comments
  RowView row(statement.handle_);
  while (true) {
    int rc = sqlite3_step(statement.handle_);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      sqlite3_reset(statement.handle_);
      raise_sqlite_error(db_, rc);
    }
    // The same `row` shows the current row at every call, so `visit` must copy what it keeps. If
    // it throws, the destructor of `statement` ends the read.
    visit(row);
  }
  sqlite3_reset(statement.handle_);
}

RowCursor::RowCursor(Statement statement, sqlite3* db)
    : statement_(std::move(statement)), row_(statement_.handle_), db_(db), done_(statement_.handle_ == nullptr) {}

bool RowCursor::next() {
  // Once the rows have ended or a step has failed, this stays false. Stepping a reset statement
  // would run it again from its first row.
  if (done_) return false;
  int rc = sqlite3_step(statement_.handle_);
  if (rc == SQLITE_ROW) return true;
  done_ = true;
  sqlite3_reset(statement_.handle_);
  if (rc != SQLITE_DONE) raise_sqlite_error(db_, rc);
  return false;
}

// The cursor keeps the raw database handle, so it must be gone before this connection closes.
// Until it is read to the end or destroyed, its read counts in holds_read_lock().
RowCursor ClosingConnection::cursor(std::string_view sql, const Params& params) {
  Statement statement = prepare(sql);
  if (statement.is_write_) throw internal_error("A cursor reads; it cannot run a statement that writes.");
  bind_all(db_, statement.handle_, params);
  return RowCursor(std::move(statement), db_);
}

std::vector<Row> ClosingConnection::query(std::string_view sql, const Params& params) {
  Statement statement = prepare(sql);
  begin_if_write(statement.is_write_);
  bind_all(db_, statement.handle_, params);
  return step_all(statement.handle_, true);
}

std::optional<Row> ClosingConnection::query_one(std::string_view sql, const Params& params) {
  // All rows are fetched before the first is taken, so a query that can match many should carry
  // its own LIMIT.
  auto rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

void ClosingConnection::execute(std::string_view sql, const Params& params) {
  Statement statement = prepare(sql);
  run(statement, params);
}

// Hands the text to SQLite as it is, with no gate, turn or BEGIN: outside a transaction, every
// statement commits by itself and those before a failing one stay done. The copy supplies the
// ending zero that sqlite3_exec() needs.
void ClosingConnection::execute_script(std::string_view sql) {
  std::string script(sql);
  char* error = nullptr;
  int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) throw IntegrityError(rc, message);
    throw SqliteError(rc, message);
  }
}

Statement ClosingConnection::prepare(std::string_view sql) {
  // A statement kept from an earlier prepare() of the same text saves compiling it again. `in_use`
  // marks it as taken until the Statement is destroyed.
  if (KeptStatement* kept = handle_->kept(sql)) {
    kept->in_use = true;
    return Statement(kept->statement, kept->is_write, &kept->in_use);
  }
  sqlite3_stmt* handle = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &handle, &tail);
  if (rc != SQLITE_OK) raise_sqlite_error(db_, rc);
  bool is_write = is_write_statement(sql);
  // SQLite would run the first statement and drop the rest without a word.
  if (tail && !only_separators(sql.substr(static_cast<std::size_t>(tail - sql.data())))) {
    // No Statement owns the handle yet, so it is freed here. "SELECT 1; -- x" passes the check,
    // while "DELETE FROM a; DELETE FROM b" is refused.
    sqlite3_finalize(handle);
    throw SqliteError(SQLITE_MISUSE, "You can only execute one statement at a time.");
  }
  // When the statement is kept, the Statement returned just borrows it; otherwise the one returned
  // below owns the handle and finalizes it.
  if (KeptStatement* kept = handle_->keep(sql, handle, is_write)) {
    kept->in_use = true;
    return Statement(kept->statement, kept->is_write, &kept->in_use);
  }
  return Statement(handle, is_write);
}

void ClosingConnection::run(Statement& statement, const Params& params) {
  // The transaction begins before the values are bound, so a value that cannot be bound throws
  // with it open, and close() rolls it back unless the caller goes on.
  begin_if_write(statement.is_write_);
  bind_all(db_, statement.handle_, params);
  step_all(statement.handle_, false);
}

// Binding resets the statement first, so one prepared Statement can be run for many rows in turn.
void ClosingConnection::run_values(Statement& statement, const Values& values) {
  begin_if_write(statement.is_write_);
  bind_values(db_, statement.handle_, values);
  step_all(statement.handle_, false);
}

// SQLite keeps this on the handle and not per block, so read it right after the insert it belongs
// to.
std::int64_t ClosingConnection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int ClosingConnection::changes() const { return sqlite3_changes(db_); }

void ClosingConnection::commit() {
  if (db_ && !sqlite3_get_autocommit(db_)) {
    // A failing COMMIT leaves the transaction open: the failure passes on and
    // the destructor rolls it back and closes.
    // Every commit of a write waits for the others' blocks and holds new
    // ones back, also one that began as a read: readers coming and going
    // would otherwise keep its commit waiting on SQLite's locks.
    bool turns = pool_ && wrote_;
    if (turns) pool_->turns().begin_commit();
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    // Comes before the error is raised: left out on a failure, it would keep the commit marked as
    // running, and new blocks would wait out the whole bound, 5 seconds by default.
    if (turns) pool_->turns().end_commit();
    if (rc != SQLITE_OK) raise_sqlite_error(db_, rc);
  }
  // A commit ends the block: the handle, turns and gate are given back, and the connection can run
  // nothing more. Without an open transaction, commit() does just this.
  close();
}

bool ClosingConnection::in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }

// The pool is built from `file_` because `file` has been moved from by then. Connections share
// ownership of the pool, so one still open keeps it alive after the Database is gone.
Database::Database(std::filesystem::path file) : file_(std::move(file)), pool_(std::make_shared<HandlePool>(file_)) {}

}  // namespace korvo::store
