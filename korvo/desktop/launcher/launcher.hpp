// The desktop launcher: runs the HTTP service in this process on a loopback
// port the server binds itself, waits until the index page answers, and
// shows it in a window of the window shell whose script bridge is
// DesktopAPI. When the window closes, the service stops and the window's
// geometry is remembered. One program runs per application folder: a later
// start brings its window to the front. A start-up failure is written to
// "desktop-startup.log" in the application folder and told in a Latvian
// dialog; a database that cannot be opened may be replaced by the newest
// backup (startup_problem.hpp), after which the start is tried again.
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

// The window's close question (WindowSettings::close_question): the page's
// own unsaved-changes question, app.js's mayLeave (importing the module
// again gives the running instance).
inline constexpr const char* PAGE_CLOSE_QUESTION =
    "const app = await import('/static/app.js'); return await app.mayLeave();";

// How the readiness poll asks for the index page; the defaults are the
// program's own.
struct ReadinessPoll {
  int tries = 100;
  std::chrono::milliseconds timeout{1000};  // of each request
  std::chrono::milliseconds pause{100};     // after a failed try or an error status
};

// Polls base_url + "/" until it answers 200 or the tries run out (an answer
// with another status below 400 is tried again at once). True when it did.
// A `cookie` that is not empty goes with every request as its Cookie header.
bool wait_until_ready(const std::string& base_url, const ReadinessPoll& poll = {}, const std::string& cookie = "");

struct LaunchOptions {
  ReadinessPoll readiness;
  // The resource directory to serve; empty: the program's own (resource_directory()).
  std::filesystem::path resource_root;
  // Whether a failed start is told in a dialog (never with "--smoke" or
  // "--release-smoke", which run unattended).
  bool dialogs = true;
};

// Runs the launcher with the program's arguments (without the program name)
// on the main thread. Gives the exit status: 0 after "--smoke", when the
// window has closed, or when another start of the same application folder
// was asked to show its window. A start-up failure is written to the
// start-up log, shown, and thrown on; a failure to make the application
// folder is shown and thrown without a log.
int launch(WindowShell& shell, const std::vector<std::string>& arguments, const LaunchOptions& options = {});

}  // namespace korvo::desktop
