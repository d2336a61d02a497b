// The import's body file: its place and name, and the room check by statvfs.
#include "korvo/server/data_safety/import_spool.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "common_core/core/error.hpp"
#include "common_core/platform/files.hpp"
#include "korvo/server/data_safety/durable_file.hpp"
#include "korvo/server/data_safety/own_names.hpp"

namespace korvo::data_safety {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

// Atomic because it can be changed while another thread checks for room.
std::atomic<std::uint64_t> room_reserve{64 * MIB};

std::string mebibytes(std::uint64_t bytes) { return std::to_string((bytes + MIB - 1) / MIB) + " MiB"; }

// Measures the room at this moment and sets nothing aside, so a later write can still run out.
// Exactly enough room passes.
void require_room(const fs::path& folder, std::uint64_t length) {
  struct statvfs space {};
  if (::statvfs(folder.c_str(), &space) != 0) throw internal_error(platform_error_text(errno, folder));
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; the cast makes
  // the product 64 bits wide.
  std::uint64_t free_bytes = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
  std::uint64_t reserve = room_reserve;
  // A sum that would wrap becomes the largest value instead of a small one that passes. Ordinarily
  // a 10 MiB body with the 64 MiB reserve needs 74 MiB.
  std::uint64_t needed = length > UINT64_MAX - reserve ? UINT64_MAX : length + reserve;
  if (free_bytes < needed) {
    throw internal_error("Diskā nav pietiekami daudz brīvas vietas importam: vajag " + mebibytes(needed) + ", brīvi " +
                         mebibytes(free_bytes) + ".");
  }
}

}  // namespace

fs::path spool_folder(const ServiceConfig& config) { return config.db().parent_path(); }

std::string spool_name_prefix() { return own_name_prefix(names::IMPORT_SPOOL_PREFIX); }

void require_import_room(const ServiceConfig& config, std::uint64_t length) {
  require_room(spool_folder(config), length);
}

// False also when the file system could not be queried, not just when room is short.
bool has_import_room(const ServiceConfig& config, std::uint64_t length) {
  try {
    require_room(spool_folder(config), length);
    return true;
  } catch (const Error&) {
    return false;
  }
}

ImportSpool::~ImportSpool() {
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove(path_, ignored);
}

void set_import_room_reserve(std::uint64_t bytes) { room_reserve = bytes; }

}  // namespace korvo::data_safety
