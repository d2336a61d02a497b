// ClosingConnection: SQLite connections with the block discipline.
#include "korvo/server/store/connection.hpp"

#include "korvo/server/store/locations.hpp"

#include <sqlite3.h>

#include <cctype>
#include <ctime>

namespace korvo::store {
namespace {

// True when the statement's first word makes it a data change that must run
// inside the block's transaction.
bool is_write_statement(std::string_view sql) {
  std::size_t pos = 0;
  while (pos < sql.size()) {
    if (std::isspace(static_cast<unsigned char>(sql[pos]))) {
      ++pos;
    } else if (sql.compare(pos, 2, "--") == 0) {
      pos = sql.find('\n', pos);
      if (pos == std::string_view::npos) return false;
    } else if (sql.compare(pos, 2, "/*") == 0) {
      pos = sql.find("*/", pos);
      if (pos == std::string_view::npos) return false;
      pos += 2;
    } else {
      break;
    }
  }
  std::string word;
  while (pos < sql.size() && std::isalpha(static_cast<unsigned char>(sql[pos]))) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[pos])));
    ++pos;
  }
  return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE";
}

void bind_all(sqlite3* db, sqlite3_stmt* statement, const Params& params) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Json& value = params[i];
    int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    switch (value.type()) {
      case Json::value_t::null: rc = sqlite3_bind_null(statement, index); break;
      case Json::value_t::boolean: rc = sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0); break;
      case Json::value_t::number_integer: rc = sqlite3_bind_int64(statement, index, value.get<std::int64_t>()); break;
      case Json::value_t::number_unsigned: {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX)) throw SqliteError(SQLITE_RANGE, "integer too large for SQLite");
        rc = sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(number));
        break;
      }
      case Json::value_t::number_float: rc = sqlite3_bind_double(statement, index, value.get<double>()); break;
      case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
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

Json column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT: return sqlite3_column_double(statement, column);
    case SQLITE_NULL: return nullptr;
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      int length = sqlite3_column_bytes(statement, column);
      return std::string(text ? text : "", static_cast<std::size_t>(length));
    }
  }
}

}  // namespace

void raise_sqlite_error(sqlite3* db, int code) {
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  if ((code & 0xFF) == SQLITE_CONSTRAINT) throw IntegrityError(code, message);
  throw SqliteError(code, message);
}

Statement::Statement(Statement&& other) noexcept : handle_(other.handle_), is_write_(other.is_write_) {
  other.handle_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(handle_); }

ClosingConnection::ClosingConnection(const std::filesystem::path& path) {
  int rc = sqlite3_open_v2(path.string().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    close();
    throw SqliteError(rc, message);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  try {
    execute("PRAGMA foreign_keys=ON");
  } catch (...) {
    close();
    throw;
  }
}

ClosingConnection::ClosingConnection(ClosingConnection&& other) noexcept
    : db_(other.db_), in_transaction_(other.in_transaction_) {
  other.db_ = nullptr;
  other.in_transaction_ = false;
}

ClosingConnection::~ClosingConnection() { close(); }

void ClosingConnection::close() noexcept {
  if (!db_) return;
  if (in_transaction_ || !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  in_transaction_ = false;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void ClosingConnection::begin_if_write(bool is_write) {
  if (!is_write || in_transaction_) return;
  int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) raise_sqlite_error(db_, rc);
  in_transaction_ = true;
}

std::vector<Row> ClosingConnection::step_all(sqlite3_stmt* statement, bool collect) {
  std::vector<Row> rows;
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
      row[sqlite3_column_name(statement, column)] = column_value(statement, column);
    }
    rows.push_back(std::move(row));
  }
  sqlite3_reset(statement);
  return rows;
}

std::vector<Row> ClosingConnection::query(std::string_view sql, const Params& params) {
  Statement statement = prepare(sql);
  begin_if_write(statement.is_write_);
  bind_all(db_, statement.handle_, params);
  return step_all(statement.handle_, true);
}

std::optional<Row> ClosingConnection::query_one(std::string_view sql, const Params& params) {
  auto rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

void ClosingConnection::execute(std::string_view sql, const Params& params) {
  Statement statement = prepare(sql);
  run(statement, params);
}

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
  sqlite3_stmt* handle = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
  if (rc != SQLITE_OK) raise_sqlite_error(db_, rc);
  return Statement(handle, is_write_statement(sql));
}

void ClosingConnection::run(Statement& statement, const Params& params) {
  begin_if_write(statement.is_write_);
  bind_all(db_, statement.handle_, params);
  step_all(statement.handle_, false);
}

std::int64_t ClosingConnection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int ClosingConnection::changes() const { return sqlite3_changes(db_); }

void ClosingConnection::commit() {
  if (in_transaction_) {
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) raise_sqlite_error(db_, rc);
    in_transaction_ = false;
  }
  close();
}

ClosingConnection conn() { return ClosingConnection(locations().db); }

std::string setting(ClosingConnection& c, std::string_view key) {
  auto row = c.query_one("SELECT value FROM settings WHERE key = ?", {std::string(key)});
  if (!row || !(*row)["value"].is_string()) return "";
  return (*row)["value"].get<std::string>();
}

void set_setting(ClosingConnection& c, std::string_view key, std::string_view value) {
  c.execute("INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            {std::string(key), std::string(value)});
}

std::string now() {
  std::time_t seconds = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  return buffer;
}

}  // namespace korvo::store
