// Reading cookies from the Cookie header.
#include "korvo/server/http/cookie.hpp"

#include <cstddef>

namespace korvo::http {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Gathers the differing bits of every byte pair and looks at the result only at the end. Leaving
// the loop at the first difference would let the duration tell how many leading bytes matched.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace

// Cuts one pair off the front per turn. With `a=1; b="2"` and the name b, the first turn drops a=1
// and the second returns 2. The result is a view into `header`, so it is valid only as long as
// that text.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    std::size_t end = header.find(';');
    std::string_view pair = trimmed(header.substr(0, end));
    // After the last pair the rest becomes empty, which ends the loop.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || trimmed(pair.substr(0, equals)) != name) continue;
    std::string_view value = trimmed(pair.substr(equals + 1));
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

bool carries_cookie(const H& h, std::string_view name, std::string_view value) {
  return carries_cookie(h.head(), name, value);
}

bool carries_cookie(const RequestHead& head, std::string_view name, std::string_view value) {
  // Held in a local because `sent` points into it until the comparison is done.
  std::optional<std::string> header = header_value(head, "Cookie");
  if (!header) return false;
  std::optional<std::string_view> sent = cookie_value(*header, name);
  return sent && equal_in_constant_time(*sent, value);
}

}  // namespace korvo::http
