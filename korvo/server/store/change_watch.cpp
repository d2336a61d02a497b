#include "korvo/server/store/change_watch.hpp"

#include <sqlite3.h>

#include <utility>

#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/open_handle.hpp"

namespace korvo::store {

namespace {
constexpr std::string_view DATA_VERSION = "PRAGMA data_version";
}

ChangeWatch::ChangeWatch(std::filesystem::path file) : file_(std::move(file)) {}

ChangeWatch::~ChangeWatch() = default;

DataState ChangeWatch::now() {
  std::lock_guard lock(mutex_);
  if (!handle_ || !handle_->on_file(file_)) {
    handle_.reset();
    handle_ = std::make_unique<OpenHandle>(file_);
    // Counted after a successful open, so the first state has epoch 1 and does not equal a default
    // DataState.
    ++epoch_;
  }
  KeptStatement* kept = handle_->kept(DATA_VERSION);
  if (!kept) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(handle_->db(), DATA_VERSION.data(), static_cast<int>(DATA_VERSION.size()), &statement,
                                nullptr);
    if (rc != SQLITE_OK) raise_sqlite_error(handle_->db(), rc);
    kept = handle_->keep(DATA_VERSION, statement, false);
    if (!kept) {
      sqlite3_finalize(statement);
      raise_sqlite_error(handle_->db(), SQLITE_NOMEM);
    }
  }
  int rc = sqlite3_step(kept->statement);
  std::int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(kept->statement, 0) : 0;
  // Reset before raising, so no read stays open on this handle between calls.
  sqlite3_reset(kept->statement);
  if (rc != SQLITE_ROW) raise_sqlite_error(handle_->db(), rc);
  return DataState{epoch_, version};
}

}  // namespace korvo::store
