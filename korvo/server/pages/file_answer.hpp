// Answering a request with the contents of a file, and the media types by
// file extension.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/server/config/service_config.hpp"
#include "korvo/server/http/handler.hpp"
#include "korvo/server/pages/compressed_copies.hpp"

namespace korvo::pages {

// The media type of a file name's extension (compared without ASCII case),
// without a charset: ".html" text/html, ".js" text/javascript, ".css"
// text/css, ".svg" image/svg+xml, ".json" application/json, ".png" image/png,
// ".ico" image/vnd.microsoft.icon, ".woff2" font/woff2, ".txt" text/plain;
// "application/octet-stream" for any other.
std::string_view media_type(const std::filesystem::path& path);

// What the page routes share: the service's folders and the compressed
// copies of its files.
struct PageFiles {
  explicit PageFiles(const ServiceConfig& config) : config(config) {}
  const ServiceConfig& config;
  CompressedCopies compressed;
};

// Answers 200 with the whole file: `ctype` as its content type, or its media
// type when none is given. The resource directory's "index.html" is served
// composed for the product "korvo" from the configuration's assets, anew on
// every call. The answer carries the bytes' entity tag and the path's
// Cache-Control; a client whose copy is current gets 304 without the body,
// one that accepts gzip gets a compressed text file, and an HTTP/1.1 client
// keeps its connection for the next file. A path that names no regular
// file is answered with the error page 404. Throws korvo::Error when the
// file cannot be read, and whatever the composition throws; nothing is
// answered then.
void file(http::H& h, const PageFiles& files, const std::filesystem::path& path,
          const std::optional<std::string>& ctype = std::nullopt);

}  // namespace korvo::pages
