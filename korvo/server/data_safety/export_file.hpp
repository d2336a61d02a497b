// The download's export as an open file that the answer is sent from: it
// lies beside the database (the data's own file system, private to its
// owner) under a name of the service's own, and its name is gone as soon as
// it is open, so that only the open descriptor keeps it and a killed process
// leaves nothing behind.
#pragma once

#include <cstdint>

#include "korvo/server/config/service_config.hpp"

namespace korvo::data_safety {

// An open, unnamed file holding the export document's text.
class ExportFile {
 public:
  ExportFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~ExportFile();
  ExportFile(ExportFile&& other) noexcept;
  ExportFile& operator=(ExportFile&&) = delete;
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  std::uint64_t size() const { return size_; }
  // Hands the descriptor over (to an answer that closes it); -1 afterwards.
  int release();

 private:
  int fd_;
  std::uint64_t size_;
};

// Writes the export document (write_export) into a new file
// "korvo-exporting-<pid>-XXXXXX" of the database's folder, created 0600 and
// unlinked at once. Throws as write_export does, and korvo::Error (internal)
// with the platform's text when the file cannot be made; no file stays.
ExportFile export_to_file(const ServiceConfig& config);

}  // namespace korvo::data_safety
