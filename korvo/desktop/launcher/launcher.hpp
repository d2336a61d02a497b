// The desktop launcher: runs the HTTP service in this process on a free
// loopback port, waits until the index page answers, and shows it in a
// window of the window shell whose script bridge is DesktopAPI. When the
// window closes, the service stops. A start-up failure is written to
// "desktop-startup.log" in the application folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "korvo/desktop/window_shell/window_shell.hpp"

namespace korvo::desktop {

// The user model ID under which Windows groups the program's windows.
inline constexpr const char* APP_USER_MODEL_ID = "lv.izaro.korvo";

// A free TCP port of 127.0.0.1 as the operating system assigns it (the
// socket is closed again). Throws std::system_error.
std::uint16_t free_port();

// How the readiness poll asks for the index page; the defaults are the
// program's own.
struct ReadinessPoll {
  int tries = 100;
  std::chrono::milliseconds timeout{1000};  // of each request
  std::chrono::milliseconds pause{100};     // after a failed try or an error status
};

// Polls base_url + "/" until it answers 200 or the tries run out (an answer
// with another status below 400 is tried again at once). True when it did.
bool wait_until_ready(const std::string& base_url, const ReadinessPoll& poll = {});

struct LaunchOptions {
  ReadinessPoll readiness;
  // The resource directory to serve; empty: the program's own (resource_directory()).
  std::filesystem::path resource_root;
};

// Runs the launcher with the program's arguments (without the program name)
// on the main thread. Gives the exit status: 0 after "--smoke" or when the
// window has closed. A start-up failure is written to the start-up log and
// thrown on; a failure to make the application folder is thrown without a log.
int launch(WindowShell& shell, const std::vector<std::string>& arguments, const LaunchOptions& options = {});

}  // namespace korvo::desktop
