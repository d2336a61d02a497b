// Base64URL (RFC 4648 section 5) for the KV1 payload.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvo::core {

// The Base64URL text of `bytes`, without "=" padding. Never fails.
std::string base64url_encode(std::string_view bytes);
// The same text, appended to `out`.
void base64url_append(std::string& out, std::string_view bytes);

// The bytes of a Base64URL text, "=" padding optional. Bits left over in the
// last character are ignored. Returns nullopt for a character outside the
// alphabet, misplaced padding, or a length that leaves one character over.
std::optional<std::string> base64url_decode(std::string_view text);
// The same bytes in `out` (its room reused); false where base64url_decode
// gives nullopt, `out` then unspecified.
bool base64url_decode_to(std::string& out, std::string_view text);

}  // namespace korvo::core
