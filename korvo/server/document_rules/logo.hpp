// The firm's logo as it is kept: a data: URL of a small PNG or SVG image,
// checked before it is stored. A pure function; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvo::rules::logo {

// The largest logo image, decoded.
inline constexpr std::size_t MAX_LOGO_BYTES = std::size_t{256} * 1024;

// The logo field as it is stored: "data:image/png;base64,<data>" or
// "data:image/svg+xml;base64,<data>" (the media type in lower case, blanks
// around the URL dropped); "" stays "". The decoded image must be at most
// MAX_LOGO_BYTES and be a PNG file (its signature, an IHDR chunk first, an
// IEND chunk last) or an SVG document that check_logo_svg accepts. Throws
// korvo::Error with a Latvian message ("Logotipam jābūt PNG vai SVG attēlam
// (data: URL ar base64).", "Logotips nedrīkst pārsniegt 256 KiB.", ...).
std::string checked_logo(std::string_view data_url);

}  // namespace korvo::rules::logo
