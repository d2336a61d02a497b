// libzip wrappers: archives are discarded (never half-committed) on failure.
#include "korvo/server/data_safety/zip_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "common_core/core/error.hpp"
#include "korvo/server/data_safety/durable_file.hpp"

namespace korvo::data_safety {
namespace fs = std::filesystem;

namespace {

// The default compression level of zlib.
constexpr zip_uint32_t DEFLATE_LEVEL = 6;

// zip_discard closes without writing, so an exception before zip_close succeeds leaves the file at
// the path as it was.
struct DiscardArchive {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, DiscardArchive>;

struct CloseMember {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using MemberReader = std::unique_ptr<zip_file_t, CloseMember>;

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// zip_error_fini frees the text that zip_error_strerror points to, so it is copied into the string
// first.
std::string open_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// A failed zip_open returns no archive to ask, so the reason comes through the code instead of
// zip_strerror.
Archive open_archive(const fs::path& path, int flags) {
  int code = 0;
  zip_t* handle = zip_open(path.c_str(), flags, &code);
  if (handle == nullptr) throw internal_error(open_error_text(code));
  return Archive(handle);
}

// Registers the member; its content is read only during zip_close. The last argument 0 of
// zip_source_buffer means libzip neither copies nor frees the text, so the ZipMember must stay
// alive and unchanged until the archive is closed.
void add_member(zip_t* archive, const ZipMember& member) {
  zip_source_t* source = member.file.empty() ? zip_source_buffer(archive, member.text.data(), member.text.size(), 0)
                                             : zip_source_file(archive, member.file.c_str(), 0, -1);
  if (source == nullptr) throw internal_error(zip_strerror(archive));
  zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // zip_file_add takes ownership of the source only on success, so it is freed here and nowhere
    // else.
    zip_source_free(source);
    throw internal_error(zip_strerror(archive));
  }
  auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, DEFLATE_LEVEL) != 0 ||
      zip_file_set_mtime(archive, at, member.modified, 0) != 0) {
    throw internal_error(zip_strerror(archive));
  }
}

}  // namespace

void write_zip(const fs::path& path, const std::vector<ZipMember>& members) {
  Archive archive = open_archive(path, ZIP_CREATE | ZIP_TRUNCATE);
  for (const auto& member : members) add_member(archive.get(), member);
  // zip_close writes everything; on failure the archive stays open and is
  // discarded by its owner, leaving no partial file behind.
  if (zip_close(archive.get()) != 0) throw internal_error(zip_strerror(archive.get()));
  (void)archive.release();  // zip_close freed it
}

bool extract_zip_member(const fs::path& path, const std::string& name, const fs::path& target,
                        std::uint64_t max_bytes) {
  Archive archive = open_archive(path, ZIP_RDONLY);
  zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), 0);
  if (index < 0) return false;
  auto at = static_cast<zip_uint64_t>(index);

  std::error_code no_space_figure;
  fs::space_info space = fs::space(target.parent_path(), no_space_figure);
  // With 2 GiB allowed and 500 MB free the limit is 500 MB. When the free space cannot be read,
  // max_bytes alone applies.
  std::uint64_t limit = no_space_figure ? max_bytes : std::min<std::uint64_t>(max_bytes, space.available);
  zip_stat_t declared;
  zip_stat_init(&declared);
  if (zip_stat_index(archive.get(), at, 0, &declared) == 0 && (declared.valid & ZIP_STAT_SIZE) &&
      declared.size > limit) {
    throw MemberTooLarge("Arhīva fails ir pārāk liels.");
  }

  MemberReader member(zip_fopen_index(archive.get(), at, 0));
  if (!member) throw internal_error(zip_strerror(archive.get()));
  // The x mode makes fopen fail when the target already exists, so an old file is not overwritten.
  std::unique_ptr<std::FILE, CloseFile> out(std::fopen(target.c_str(), "wbx"));
  if (!out) throw internal_error(platform_error_text(errno, target));
  char buffer[64 * 1024];
  std::uint64_t written = 0;
  while (true) {
    zip_int64_t got = zip_fread(member.get(), buffer, sizeof buffer);
    if (got < 0) throw internal_error(zip_file_strerror(member.get()));
    if (got == 0) break;
    // Counted before the write, so no more than the limit reaches the file. With a limit of 100000
    // and reads that fill the 65536-byte buffer, the second read brings the count to 131072 and
    // throws.
    written += static_cast<std::uint64_t>(got);
    // The declared size proves nothing: libzip inflates what the data holds.
    if (written > limit) throw MemberTooLarge("Arhīva fails ir pārāk liels.");
    if (std::fwrite(buffer, 1, static_cast<std::size_t>(got), out.get()) != static_cast<std::size_t>(got)) {
      throw internal_error(platform_error_text(errno, target));
    }
  }
  // Buffered bytes may fail to be written only at fclose, so its result is checked; release()
  // keeps the deleter from closing the file again.
  if (std::fclose(out.release()) != 0) throw internal_error(platform_error_text(errno, target));
  return true;
}

}  // namespace korvo::data_safety
