// Serving a file whole, with its media type.
#include "korvo/server/pages/file_answer.hpp"

#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "common_core/core/error.hpp"
#include "common_core/core/text.hpp"
#include "common_core/platform/files.hpp"
#include "common_core/visual/composition.hpp"
#include "korvo/server/pages/file_validators.hpp"
#include "korvo/server/pages/page_routes.hpp"

namespace korvo::pages {
namespace {

namespace fs = std::filesystem;

// Extensions are written in lower case with their dot, since media_type lowers the file's
// extension before comparing; an entry with a capital letter would not match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> MEDIA_TYPES{{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".css", "text/css"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain"},
}};

}  // namespace

std::string_view media_type(const fs::path& path) {
  // Only the last extension counts: "a.min.JS" gives ".js", and "a.tar.gz" gives ".gz", which is
  // not in the table.
  std::string extension = text::lower_ascii(path.extension().string());
  for (const auto& [known, type] : MEDIA_TYPES) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

void file(http::H& h, const PageFiles& files, const fs::path& path, const std::optional<std::string>& ctype) {
  std::error_code error;
  // With an error_code this test does not throw, so a path that cannot be examined is answered 404
  // like a missing one.
  if (!fs::is_regular_file(path, error)) {
    h.send_error_page(404);
    return;
  }
  const ServiceConfig& config = files.config;
  std::string bytes = platform::read_whole_file(path);
  // Composed before the tag is made, so the tag follows the bytes really sent and changes when an
  // asset built into the page does.
  if (path == config.resource_root / "index.html") {
    bytes = visual::render_index(bytes, "korvo", config.assets_root, visual::family_footer());
  }
  std::string_view content_type = ctype ? std::string_view(*ctype) : media_type(path);
  bool text = compressible(content_type);
  bool compress = text && accepts_gzip(h.header("Accept-Encoding"));
  std::string tag = entity_tag(bytes);
  // The form of the answer is settled before If-None-Match is compared: a client that accepts gzip
  // is matched against the "-gz" tag, others against the plain one.
  if (compress) tag = compressed_tag(tag);
  http::H::Headers headers{{"ETag", tag}, {"Cache-Control", std::string(cache_control_for(h.path()))}};
  // Added to uncompressed text answers too, so a shared cache does not hand one client's form to a
  // client that asked for the other.
  if (text) headers.emplace_back("Vary", "Accept-Encoding");
  h.keep_alive_if_possible();
  if (client_has_current_copy(h.header("If-None-Match"), tag)) {
    h.send_not_modified(headers);
    return;
  }
  if (compress) {
    headers.emplace_back("Content-Encoding", "gzip");
    // The temporary shared_ptr lives until the end of this statement, so another thread evicting
    // the copy cannot free it during the call.
    h.send_bytes_with(*files.compressed.gzip(tag, bytes), content_type, headers);
  } else {
    h.send_bytes_with(std::move(bytes), content_type, headers);
  }
}

}  // namespace korvo::pages
