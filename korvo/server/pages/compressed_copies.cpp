// Gzip through zlib, at its best compression: each copy is made once.
#include "korvo/server/pages/compressed_copies.hpp"

#include <zlib.h>

#include <array>
#include <stdexcept>

#include "common_core/core/text.hpp"
#include "korvo/server/http/request_head.hpp"

namespace korvo::pages {
namespace {

// Compresses all of `bytes` in one deflate call and throws when zlib cannot start or finish. It
// keeps nothing between calls; CompressedCopies::gzip below decides when it runs and stores the
// result.
std::string gzip_of(std::string_view bytes) {
  // The zeroed fields include zlib's allocator pointers, which makes it use its own default ones.
  z_stream stream{};
  // 15 window bits, +16 for the gzip wrapper (no name, no time: the same
  // bytes give the same copy).
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzip");
  }
  std::string out;
  // The bound depends on the settings given to deflateInit2, so it is asked for only after that
  // call. The buffer must hold the whole result, because deflate is called once and is not given
  // more room.
  out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  // The true length is read before deflateEnd, and the stream is released before the result is
  // checked, so a failed compression does not leak it.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip");
  return out;
}

}  // namespace

bool accepts_gzip(const std::optional<std::string>& accept_encoding) {
  if (!accept_encoding) return false;
  for (std::string_view coding : http::header_list_items(*accept_encoding)) {
    // Without a semicolon find gives npos; clamping it to the size makes the second substr below
    // empty instead of throwing.
    std::size_t semicolon = std::min(coding.find(';'), coding.size());
    std::string_view name = text::strip_view(coding.substr(0, semicolon));
    if (!text::equals_ascii_ci(name, "gzip") && name != "*") continue;
    std::string parameters = text::lower_ascii(text::strip(coding.substr(semicolon)));
    // Lower case and no spaces bring "; Q=0" to ";q=0". The test below looks from index 4 on:
    // ";q=0.5" has a 5 there and accepts, ";q=0.00" has only zeros and a dot and refuses.
    std::erase(parameters, ' ');
    // q=0, q=0.0, q=0.000: refused; any other weight accepts.
    bool refused = parameters.starts_with(";q=0") && parameters.find_first_not_of("0.", 4) == std::string::npos;
    return !refused;
  }
  return false;
}

bool compressible(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  return type.starts_with("text/") || type == "image/svg+xml" || type == "application/json";
}

// The lock is not held while compressing, so a long compression does not hold up other tags. Two
// threads may therefore compress the same bytes; emplace keeps the first copy and the later thread
// returns that one.
std::shared_ptr<const std::string> CompressedCopies::gzip(const std::string& tag, std::string_view bytes) const {
  {
    std::lock_guard lock(mutex_);
    auto found = copies_.find(tag);
    if (found != copies_.end()) return found->second;
  }
  auto copy = std::make_shared<const std::string>(gzip_of(bytes));
  if (copy->size() > MAX_BYTES) return copy;  // made for this answer alone
  std::lock_guard lock(mutex_);
  auto [place, added] = copies_.emplace(tag, copy);
  if (!added) return place->second;  // another thread made it meanwhile
  // From here copies_, order_ and bytes_ must change together under the lock: each stored tag
  // stands once in order_, and bytes_ is the sum of the stored sizes.
  order_.push_back(tag);
  bytes_ += copy->size();
  // The new tag is at the back and its copy alone fits the bound, so the loop stops before
  // reaching it. Answers still holding an evicted copy keep it alive through their shared_ptr.
  while (bytes_ > MAX_BYTES) {
    auto oldest = copies_.find(order_.front());
    bytes_ -= oldest->second->size();
    copies_.erase(oldest);
    order_.pop_front();
  }
  return copy;
}

}  // namespace korvo::pages
