// A run's secret from getrandom(2).
#include "korvo/desktop/launcher/run_secret.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "common_core/core/error.hpp"

namespace korvo::desktop {

// Collects 32 random bytes and writes each as two hexadecimal digits, high half first, so 0x3a
// becomes "3a". page_cookie() and cookie_header() then carry the same name and value to the window
// and to the launcher's own requests.
RequestSecret new_run_secret() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may give fewer bytes than asked or be interrupted, so the loop resumes at the
    // first unfilled byte.
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw internal_error(std::string("Nejaušos baitus neizdevās iegūt: ") + std::strerror(errno));
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    hex.push_back(DIGITS[byte >> 4]);
    hex.push_back(DIGITS[byte & 0x0f]);
  }
  return RequestSecret{RUN_COOKIE, hex};
}

PageCookie page_cookie(const RequestSecret& secret) { return PageCookie{secret.cookie_name, secret.value}; }

std::string cookie_header(const PageCookie& cookie) { return cookie.name + "=" + cookie.value; }

}  // namespace korvo::desktop
