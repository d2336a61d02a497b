// Telling whether the data of a database file has changed: a handle of its
// own that does nothing but ask SQLite for the file's data version, which
// moves with every commit made through any other handle, in this process
// or another one, and a new epoch whenever the file at the path is another
// file than before (replaced or removed). Readers that keep what they
// rendered from the data (the shared listings) compare two states to know
// whether it still holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

namespace korvo::store {

class OpenHandle;

// The state of the data at one moment; equal states mean no commit in
// between, on the same file.
struct DataState {
  std::uint64_t file_epoch = 0;
  std::int64_t data_version = 0;
  friend bool operator==(const DataState&, const DataState&) = default;
};

class ChangeWatch {
 public:
  explicit ChangeWatch(std::filesystem::path file);
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;
  ~ChangeWatch();

  // The state of the data now. Safe from any thread (calls take turns).
  // Throws SqliteError when the file cannot be read.
  DataState now();

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
  std::unique_ptr<OpenHandle> handle_;
  std::uint64_t epoch_ = 0;
};

}  // namespace korvo::store
