// Entity tags from zlib's checksums, and the keeping rules by path.
#include "korvo/server/pages/file_validators.hpp"

#include <zlib.h>

#include <cctype>
#include <cstdio>

#include "korvo/server/http/request_head.hpp"

namespace korvo::pages {
namespace {

// Ends with a slash so that what follows it in cache_control_for starts with the library's folder
// name.
constexpr std::string_view VENDOR_FOLDER = "/static/vendor/";

// "<name>-<version>" where the version is digits and dots, starting with a digit.
bool is_versioned_folder(std::string_view folder) {
  // The last dash splits the name, so "chart-js-4.4.0" has the version "4.4.0". A dash at either
  // end is refused, which also guarantees that version.front() below has a character to read.
  std::size_t dash = folder.rfind('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == folder.size()) return false;
  std::string_view version = folder.substr(dash + 1);
  if (!std::isdigit(static_cast<unsigned char>(version.front()))) return false;
  for (char c : version) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  }
  return true;
}

}  // namespace

// Runs both checksums over the bytes in step and joins them to the length in hexadecimal. For
// "abc" the length is 3, the CRC-32 352441c2 and the Adler-32 024d0127, giving
// "3-352441c2024d0127" with the quotes as part of the tag.
std::string entity_tag(std::string_view bytes) {
  const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
  // zlib takes lengths as uInt: larger inputs go in pieces.
  uLong crc = crc32(0L, Z_NULL, 0);
  uLong sum = adler32(0L, Z_NULL, 0);
  for (std::size_t done = 0; done < bytes.size();) {
    auto piece = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1U << 30));
    crc = crc32(crc, data + done, piece);
    sum = adler32(sum, data + done, piece);
    done += piece;
  }
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"%zx-%08lx%08lx\"", bytes.size(), crc, sum);
  return tag;
}

std::string compressed_tag(std::string_view tag) {
  // Drops the closing quote and puts it back after the suffix, so `tag` must end with its quote:
  // "3-ab" becomes "3-ab-gz".
  std::string compressed(tag.substr(0, tag.size() - 1));
  compressed += "-gz\"";
  return compressed;
}

bool client_has_current_copy(const std::optional<std::string>& if_none_match, std::string_view tag) {
  if (!if_none_match) return false;
  for (std::string_view named : http::header_list_items(*if_none_match)) {
    if (named == "*") return true;
    // The stored tags carry no weak mark, so it is removed from the client's value: W/"3-ab" then
    // equals "3-ab".
    if (named.starts_with("W/")) named.remove_prefix(2);
    if (named == tag) return true;
  }
  return false;
}

std::string_view cache_control_for(std::string_view path) {
  if (path.starts_with(VENDOR_FOLDER)) {
    std::string_view rest = path.substr(VENDOR_FOLDER.size());
    std::size_t slash = rest.find('/');
    // Needs a folder below the vendor folder: "/static/vendor/lib-1.2/lib.js" passes, while
    // "/static/vendor/lib-1.2.js" has no further slash and falls to "no-cache".
    if (slash != std::string_view::npos && is_versioned_folder(rest.substr(0, slash))) {
      return "public, max-age=31536000, immutable";
    }
  }
  return "no-cache";
}

}  // namespace korvo::pages
