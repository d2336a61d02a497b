// Base64URL encoding and decoding.
#include "common_core/core/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace korvo::core {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Six-bit value of each alphabet character, -1 for any other byte.
const std::array<int, 256>& sextets() {
  static const std::array<int, 256> table = [] {
    std::array<int, 256> values;
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
    return values;
  }();
  return table;
}

}  // namespace

// Both directions write into output made to its final size at once: a
// payload is a few hundred characters, and appending them one by one costs
// more than the arithmetic.
std::string base64url_encode(std::string_view bytes) {
  std::string out;
  base64url_append(out, bytes);
  return out;
}

void base64url_append(std::string& out, std::string_view bytes) {
  std::size_t whole_groups = bytes.size() / 3;
  std::size_t rest = bytes.size() % 3;
  std::size_t start = out.size();
  out.resize(start + whole_groups * 4 + (rest == 0 ? 0 : rest + 1));
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* at = out.data() + start;
  auto put = [&](std::uint32_t group, int characters) {
    for (int k = 0; k < characters; ++k) *at++ = kAlphabet[group >> (18 - 6 * k) & 63];
  };
  for (std::size_t g = 0; g < whole_groups; ++g, in += 3) {
    put(static_cast<std::uint32_t>(in[0]) << 16 | static_cast<std::uint32_t>(in[1]) << 8 | in[2], 4);
  }
  if (rest == 1) put(static_cast<std::uint32_t>(in[0]) << 16, 2);
  if (rest == 2) put(static_cast<std::uint32_t>(in[0]) << 16 | static_cast<std::uint32_t>(in[1]) << 8, 3);
}

std::optional<std::string> base64url_decode(std::string_view text) {
  std::string out;
  if (!base64url_decode_to(out, text)) return std::nullopt;
  return out;
}

bool base64url_decode_to(std::string& out, std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return false;
  const auto& table = sextets();
  // The 24 bits of four characters, first one highest; nullopt when one is
  // outside the alphabet.
  auto group = [&table](const char* four) -> std::optional<std::uint32_t> {
    int a = table[static_cast<unsigned char>(four[0])];
    int b = table[static_cast<unsigned char>(four[1])];
    int c = table[static_cast<unsigned char>(four[2])];
    int d = table[static_cast<unsigned char>(four[3])];
    if ((a | b | c | d) < 0) return std::nullopt;
    return static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
  };
  // Four characters make three bytes, a last group of n characters n - 1.
  std::size_t rest = text.size() % 4;
  out.resize(text.size() / 4 * 3 + (rest == 0 ? 0 : rest - 1));
  char* at = out.data();
  const char* in = text.data();
  for (std::size_t g = 0; g < text.size() / 4; ++g, in += 4) {
    std::optional<std::uint32_t> bits = group(in);
    if (!bits) return false;
    *at++ = static_cast<char>(*bits >> 16);
    *at++ = static_cast<char>(*bits >> 8);
    *at++ = static_cast<char>(*bits);
  }
  if (rest != 0) {
    // Filled up with zero bits ("A"); the bits left over in the last
    // character are ignored.
    char last[4] = {'A', 'A', 'A', 'A'};
    std::memcpy(last, in, rest);
    std::optional<std::uint32_t> bits = group(last);
    if (!bits) return false;
    *at++ = static_cast<char>(*bits >> 16);
    if (rest == 3) *at++ = static_cast<char>(*bits >> 8);
  }
  return true;
}

}  // namespace korvo::core
