// Gzip copies of the page's text files for browsers that ask for them,
// each made once and kept by the file's entity tag (so a changed file gets
// a new copy), up to a bound in bytes. Safe from any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvo::pages {

// True when an Accept-Encoding value accepts gzip (not with q=0).
bool accepts_gzip(const std::optional<std::string>& accept_encoding);

// True for media types that compress well (texts, scripts, SVG, JSON).
bool compressible(std::string_view content_type);

class CompressedCopies {
 public:
  // All copies kept together: the page's own files and its libraries fit
  // many times over.
  static constexpr std::size_t MAX_BYTES = std::size_t{16} << 20;

  // The gzip copy of `bytes`, whose entity tag is `tag`.
  std::shared_ptr<const std::string> gzip(const std::string& tag, std::string_view bytes) const;

 private:
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, std::shared_ptr<const std::string>> copies_;
  mutable std::deque<std::string> order_;  // tags, oldest first
  mutable std::size_t bytes_ = 0;
};

}  // namespace korvo::pages
