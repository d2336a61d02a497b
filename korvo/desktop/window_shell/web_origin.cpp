// Reading the origin of an http(s) address.
#include "korvo/desktop/window_shell/web_origin.hpp"

#include <cctype>

namespace korvo::desktop {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> web_origin(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string scheme = ascii_lower(url.substr(0, scheme_end));
  std::string default_port;
  if (scheme == "http") {
    default_port = "80";
  } else if (scheme == "https") {
    default_port = "443";
  } else {
    return std::nullopt;
  }
  std::string_view rest = url.substr(scheme_end + 3);
  // The authority ends at the first "/", "?" or "#", or at the end of the address when there is
  // none.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no user info on our pages
  std::string_view host = authority;
  std::string port = default_port;
  auto colon = authority.rfind(':');
  auto bracket = authority.rfind(']');
  // A colon inside the brackets of an IPv6 host starts no port: in "[::1]" the last colon is at 2
  // and the bracket at 4, so the default port stays.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    std::string_view digits = authority.substr(colon + 1);
    if (!digits.empty()) {
      for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      }
      // Leading zeros go, so equal ports are equal as text: "0443" becomes "443", and "000"
      // becomes "0".
      auto first = digits.find_first_not_of('0');
      port = first == std::string_view::npos ? "0" : std::string(digits.substr(first));
    }
  }
  if (host.empty()) return std::nullopt;
  return scheme + "://" + ascii_lower(host) + ":" + port;
}

bool same_origin(std::string_view url, const std::string& origin) {
  auto own = web_origin(url);
  return own && *own == origin;
}

}  // namespace korvo::desktop
