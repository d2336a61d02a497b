// The download's export file: made by mkostemp in the database's folder,
// unlinked before a byte is written.
#include "korvo/server/data_safety/export_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common_core/core/error.hpp"
#include "korvo/server/data_safety/durable_file.hpp"
#include "korvo/server/data_safety/export_writer.hpp"
#include "korvo/server/data_safety/own_names.hpp"

namespace korvo::data_safety {

ExportFile::~ExportFile() {
  if (fd_ >= 0) ::close(fd_);
}

ExportFile::ExportFile(ExportFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

int ExportFile::release() { return std::exchange(fd_, -1); }

ExportFile export_to_file(const ServiceConfig& config) {
  const std::filesystem::path folder = config.db().parent_path();
  std::string pattern = (folder / (own_name_prefix(names::EXPORT_FILE_PREFIX) + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp creates the file exclusively with the rights 0600.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw internal_error(platform_error_text(errno, pattern));
  ExportFile file(fd, 0);
  if (::unlink(name.data()) != 0) throw internal_error(platform_error_text(errno, name.data()));
  std::uint64_t size = write_export(config, fd, folder);
  return ExportFile(file.release(), size);
}

}  // namespace korvo::data_safety
