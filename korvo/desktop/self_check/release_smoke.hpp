// The release self-check: with "--release-smoke" the packaged program tests
// itself against a private profile folder (IZARO_SMOKE_PROFILE) and writes
// the outcome to a JSON result file (IZARO_SMOKE_RESULT). Its start-up step
// runs before the launcher and, in this mode, wraps the window shell so that
// the launcher's window opens off-screen without focus and check_window
// runs on a background thread once the event loop runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "korvo/desktop/window_shell/window_shell.hpp"

namespace korvo::desktop {

// What check_window needs to know.
struct SelfCheckPlan {
  std::filesystem::path profile;               // absolute, symbolic links resolved
  std::filesystem::path result;                // the result file
  std::chrono::milliseconds page_wait{45000};  // for the page's footer
  std::filesystem::path database;              // the service's database file, once its window exists
  std::string cookie;                          // the Cookie header of the window's page, once its window exists
};

// The start-up step. Sets IZARO_DESKTOP to "1"; with "--release-smoke" also
// sets LOCALAPPDATA to the resolved profile and gives the shell wrapped for
// the self-check, otherwise `shell` unchanged. Throws korvo::Error when
// IZARO_SMOKE_PROFILE or IZARO_SMOKE_RESULT is missing in this mode.
// `page_wait` is how long check_window waits for the page (45 s in the program).
std::unique_ptr<WindowShell> release_smoke_startup(std::unique_ptr<WindowShell> shell,
                                                   const std::vector<std::string>& arguments,
                                                   std::chrono::milliseconds page_wait = std::chrono::seconds(45));

// The tests of the self-check on the shell's first window, on a thread that
// is not the UI thread: waits up to plan.page_wait for the page's footer, GETs
// /api/bootstrap, reads the footer text, checks that the database lies in
// the profile and that a QR code can be drawn. Gives the result object:
// {ok, product, webview2, database, footer} or {ok: false, product, error}.
Json check_window(WindowShell& shell, const SelfCheckPlan& plan);

// The result file's text: two-space indentation, no line end at the end.
std::string self_check_text(const Json& result);

}  // namespace korvo::desktop
