// Fuzzes the reading of a backup archive as a restore does it: the bytes
// are written as a zip file in a folder of this process under the temporary
// directory, the member "korvo.db" is extracted from it within a size limit
// and, when there is one, checked as a KORVO database and made ready to
// replace the live one. Bytes that begin like an SQLite file are instead
// packed as the "korvo.db" of an archive written by write_zip, so that the
// database checks see many damaged databases (libzip and SQLite are not
// instrumented, so the fuzzer gets no coverage hints from inside them).
// Failures may only be korvo::Error (libzip's or the platform's text, the
// size refusal, the database refusals) or store::SqliteError.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "korvo/server/data_safety/replacement_database.hpp"
#include "korvo/server/data_safety/sqlite_files.hpp"
#include "korvo/server/data_safety/zip_archive.hpp"
#include "korvo/server/store/connection.hpp"

namespace {

namespace fs = std::filesystem;

// Far above any seed database: keeps an archive that inflates a few bytes
// into gigabytes to a short run, and reaches the size refusal.
constexpr std::uint64_t kMaxExtracted = 1 << 20;

// A folder of its own for this process, removed when the process ends.
class WorkFolder {
 public:
  WorkFolder() : path_(fs::temp_directory_path() / ("korvo-fuzz-backup-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const WorkFolder& work_folder() {
  static const WorkFolder folder;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path archive = work_folder().path() / "backup.zip";
  const fs::path target = work_folder().path() / "korvo.db";
  fs::remove(target);
  std::string_view bytes = korvo::fuzz::as_text(data, size);
  if (bytes.starts_with("SQLite format 3")) {
    korvo::data_safety::write_zip(archive, {{"korvo.db", {}, std::string(bytes), 0}});
  } else {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    korvo::fuzz::check(out.good(), "could not write the archive to the work folder", archive.string());
  }

  try {
    korvo::fuzz::succeeds([&] {
      if (korvo::data_safety::extract_zip_member(archive, "korvo.db", target, kMaxExtracted)) {
        korvo::data_safety::validate_sqlite(target);
        korvo::data_safety::prepare_replacement(target);
      }
    });
  } catch (const korvo::store::SqliteError&) {
  }
  return 0;
}
