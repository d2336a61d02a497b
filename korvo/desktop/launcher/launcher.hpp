// The desktop launcher: runs the HTTP service in this process on a free
// loopback port, waits until the index page answers, and shows it in a
// window of the window shell whose script bridge is DesktopAPI. When the
// window closes, the service stops. A start-up failure is written to
// "desktop-startup.log" in the application folder.
#pragma once

#include "korvo/desktop/window_shell/window_shell.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korvo::desktop {

// The user model ID under which Windows groups the program's windows.
inline constexpr const char* APP_USER_MODEL_ID = "lv.izaro.korvo";

// A free TCP port of 127.0.0.1 as the operating system assigns it (the
// socket is closed again). Throws std::system_error.
std::uint16_t free_port();

// Polls base_url + "/" up to 100 times (1 s time-out each, 0.1 s pause after
// a failed try or an error status) until it answers 200. True when it did.
bool wait_until_ready(const std::string& base_url);

// Runs the launcher with the program's arguments (without the program name)
// on the main thread. Gives the exit status: 0 after "--smoke" or when the
// window has closed. A start-up failure is written to the start-up log and
// thrown on; a failure to make the application folder is thrown without a log.
int launch(WindowShell& shell, const std::vector<std::string>& arguments);

}  // namespace korvo::desktop
