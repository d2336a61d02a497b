// Drawing a text as a QR code in SVG: one square path segment per dark module.
#include <cstdint>
#include <qrcodegen/qrcodegen.hpp>
#include <vector>

#include "korvo/server/api/qr/qr_api.hpp"

namespace korvo::api {
namespace {

constexpr int kQuietZone = 4;

// The segments of `text`; a text with a NUL byte, which the mode analysis
// cannot see past, goes into one byte segment.
std::vector<qrcodegen::QrSegment> segments_of(const std::string& text) {
  if (text.find('\0') == std::string::npos) return qrcodegen::QrSegment::makeSegments(text.c_str());
  return {qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(text.begin(), text.end()))};
}

}  // namespace

std::string qr_svg_for_text(std::string_view text) {
  using qrcodegen::QrCode;
  // Level M stays M: the encoder may not raise it when the version has room.
  QrCode code = QrCode::encodeSegments(segments_of(std::string(text)), QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION,
                                       QrCode::MAX_VERSION, -1, false);
  const int size = code.getSize() + 2 * kQuietZone;
  const std::string n = std::to_string(size);

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + n + " " + n +
                    "\" shape-rendering=\"crispEdges\" role=\"img\" aria-label=\"Dokumenta QR kods\">"
                    "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><path d=\"";
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // getModule answers light outside the symbol, which is the quiet zone.
      if (!code.getModule(x - kQuietZone, y - kQuietZone)) continue;
      svg += 'M';
      svg += std::to_string(x);
      svg += ' ';
      svg += std::to_string(y);
      svg += "h1v1h-1z";
    }
  }
  svg += "\" fill=\"#252b31\"/></svg>";
  return svg;
}

}  // namespace korvo::api
