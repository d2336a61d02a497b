// The logo's data: URL taken apart, its Base64 decoded and the image
// checked by its kind.
#include "korvo/server/document_rules/logo.hpp"

#include <cstdint>
#include <optional>

#include "common_core/core/base64.hpp"
#include "common_core/core/error.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/document_rules/logo_svg.hpp"

namespace korvo::rules::logo {
namespace {

constexpr std::string_view PNG_PREFIX = "data:image/png;base64,";
constexpr std::string_view SVG_PREFIX = "data:image/svg+xml;base64,";
constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1A\n";
// The last chunk of every PNG file: length 0, "IEND", its CRC.
constexpr std::string_view PNG_END = std::string_view("\0\0\0\0IEND\xAE\x42\x60\x82", 12);

[[noreturn]] void not_an_image() { throw invalid_input("Logotipam jābūt PNG vai SVG attēlam (data: URL ar base64)."); }

// Standard Base64 (RFC 4648 section 4, "=" padding optional), read through
// the URL-safe decoder once its two letters are swapped in.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string url_safe(text);
  for (char& ch : url_safe) {
    if (ch == '-' || ch == '_') return std::nullopt;
    if (ch == '+') ch = '-';
    if (ch == '/') ch = '_';
  }
  return core::base64url_decode(url_safe);
}

std::uint32_t big_endian(std::string_view bytes) {
  std::uint32_t value = 0;
  for (char ch : bytes.substr(0, 4)) value = (value << 8) | static_cast<unsigned char>(ch);
  return value;
}

void check_png(std::string_view png) {
  bool sound = png.size() >= PNG_SIGNATURE.size() + 25 + PNG_END.size() && png.starts_with(PNG_SIGNATURE) &&
               big_endian(png.substr(8, 4)) == 13 && png.substr(12, 4) == "IHDR" &&
               big_endian(png.substr(16, 4)) != 0 && big_endian(png.substr(20, 4)) != 0 && png.ends_with(PNG_END);
  if (!sound) throw invalid_input("Logotipa PNG fails nav korekts.");
}

}  // namespace

std::string checked_logo(std::string_view data_url) {
  std::string url = text::strip(data_url);
  if (url.empty()) return url;
  std::string head = text::lower_ascii(std::string_view(url).substr(0, url.find(',') + 1));
  bool png = head == PNG_PREFIX;
  if (!png && head != SVG_PREFIX) not_an_image();
  std::string_view data = std::string_view(url).substr(head.size());
  // Four characters carry three bytes: refuse what cannot fit before decoding it.
  if (data.size() > (MAX_LOGO_BYTES + 2) / 3 * 4) throw invalid_input("Logotips nedrīkst pārsniegt 256 KiB.");
  std::optional<std::string> image = base64_decode(data);
  if (!image || image->empty()) not_an_image();
  if (image->size() > MAX_LOGO_BYTES) throw invalid_input("Logotips nedrīkst pārsniegt 256 KiB.");
  if (png) {
    check_png(*image);
  } else {
    check_logo_svg(*image);
  }
  return head + std::string(data);
}

}  // namespace korvo::rules::logo
