// Buffered reads of a part of a file with pread, which needs no shared
// file position.
#include "korvo/server/data_safety/document_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common_core/core/error.hpp"
#include "common_core/platform/files.hpp"

namespace korvo::data_safety {

namespace {

// Refills one fixed buffer from a bounded range of a file, serving both piecewise and bytewise
// reading, which share the same position.
constexpr std::size_t BUFFER_BYTES = std::size_t{64} * 1024;

}  // namespace

DocumentFile::DocumentFile(const std::filesystem::path& path, std::uint64_t begin, std::uint64_t end)
    : path_(path), offset_(begin), end_(end), buffer_(BUFFER_BYTES) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw internal_error(platform::platform_error_text(errno, path));
}

DocumentFile::~DocumentFile() { ::close(fd_); }

// Hands out whatever is left in the buffer, so after bytewise reading the piece starts at the
// first unread byte.
std::string_view DocumentFile::next_piece() {
  if (at_ >= filled_) fill();
  std::string_view piece(buffer_.data() + at_, filled_ - at_);
  at_ = filled_;
  offset_ += piece.size();
  if (!piece.empty()) last_ = piece.back();
  return piece;
}

void DocumentFile::fill() {
  at_ = 0;
  filled_ = 0;
  // Also keeps the unsigned subtraction below from wrapping when begin lies past end.
  if (offset_ >= end_) return;
  // A part of 100000 bytes is read as 65536, then 34464.
  auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - offset_));
  while (true) {
    ssize_t got = ::pread(fd_, buffer_.data(), wanted, static_cast<off_t>(offset_));
    // A short read is accepted as it is; zero bytes leave the buffer empty, which callers take as
    // the end.
    if (got >= 0) {
      filled_ = static_cast<std::size_t>(got);
      return;
    }
    if (errno != EINTR) throw internal_error(platform::platform_error_text(errno, path_));
  }
}

}  // namespace korvo::data_safety
