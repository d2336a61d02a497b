// The secret of one run of the desktop program: a random cookie value that
// the window's engine holds for the service's origin and that the in-process
// server asks of every request (RequestSecret of routes.hpp). Another
// account on the same computer reaches the loopback port, but not the
// secret.
#pragma once

#include <string>

#include "korvo/desktop/window_shell/window_shell.hpp"
#include "korvo/server/routes/routes.hpp"

namespace korvo::desktop {

// The cookie's name.
inline constexpr const char* RUN_COOKIE = "korvo_run";

// A new secret: 256 bits from the kernel's random source (getrandom(2)),
// as 64 lower-case hexadecimal digits. Throws korvo::Error when the kernel
// gives no random bytes.
RequestSecret new_run_secret();

// The window's cookie that carries `secret`.
PageCookie page_cookie(const RequestSecret& secret);

// The Cookie header value ("korvo_run=…") that carries `cookie`, for the
// program's own requests to its server.
std::string cookie_header(const PageCookie& cookie);

}  // namespace korvo::desktop
