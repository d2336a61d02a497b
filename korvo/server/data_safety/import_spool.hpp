// The file that holds an import's body while it is imported: it lies in
// the database folder (the data's own file system, private to its owner),
// is named "korvo-import-<pid>-XXXXXX" so that the start-up cleanup knows
// it, and is removed when its owner goes, whatever the import's outcome.
#pragma once

#include <cstdint>
#include <filesystem>

#include "korvo/server/config/service_config.hpp"

namespace korvo::data_safety {

class ImportSpool {
 public:
  // Checks that the database folder's file system has room for `length`
  // bytes and the reserve beside them (the import's own work needs room
  // too), then makes the empty file, readable by its owner alone. Throws
  // korvo::Error "Diskā nav pietiekami daudz brīvas vietas importam: ..."
  // or with the platform's text.
  ImportSpool(const ServiceConfig& config, std::uint64_t length);
  ~ImportSpool();
  ImportSpool(const ImportSpool&) = delete;
  ImportSpool& operator=(const ImportSpool&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The room an import keeps free beside its body (64 MiB unless changed).
// Tests raise it to see the refusal of a full disk.
void set_import_room_reserve(std::uint64_t bytes);

}  // namespace korvo::data_safety
