// The file that holds an import's body while it is imported: it lies in
// the database folder (the data's own file system, private to its owner),
// is named "korvo-import-<pid>-XXXXXX" so that the start-up cleanup knows
// it, and is removed when its owner goes, whatever the import's outcome.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "korvo/server/config/service_config.hpp"

namespace korvo::data_safety {

class ImportSpool {
 public:
  // Takes over `path`, a body file the server wrote into spool_folder()
  // under spool_name_prefix().
  explicit ImportSpool(std::filesystem::path path) : path_(std::move(path)) {}
  ~ImportSpool();
  ImportSpool(const ImportSpool&) = delete;
  ImportSpool& operator=(const ImportSpool&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Where an import's body is written, and the start of its file's name.
std::filesystem::path spool_folder(const ServiceConfig& config);
std::string spool_name_prefix();

// Throws korvo::Error "Diskā nav pietiekami daudz brīvas vietas importam:
// ..." (or with the platform's text) unless the database folder's file
// system has room for a body of `length` bytes and the reserve beside it
// (the import's own work needs room too).
void require_import_room(const ServiceConfig& config, std::uint64_t length);
bool has_import_room(const ServiceConfig& config, std::uint64_t length);

// The room an import keeps free beside its body (64 MiB unless changed).
// Tests raise it to see the refusal of a full disk.
void set_import_room_reserve(std::uint64_t bytes);

}  // namespace korvo::data_safety
