// The window shell: native windows that each show one web page, the event
// loop that runs them, and what the desktop program needs of them (script
// evaluation, the current address, the save dialog, printing the page to a
// PDF file, a script bridge that the page can call). The launcher, the
// bridge and the self-check speak only to this interface; each platform
// brings one implementation (GTK 3 + WebKitGTK on Linux, make_platform_shell).
// Windows-only calls (the application user model ID, the per-user data
// folder as Windows sets it) live here too, so the callers stay portable.
// Each window can ask its page before it closes, remember its geometry,
// be brought to the front, and carry a menu with an about window.
//
// Thread rules, binding on every implementation:
// - The main thread makes the shell, creates the windows and calls start().
//   While start() runs, that thread is the UI thread.
// - "Worker threads only": the operation hands a step to the UI thread and
//   blocks until it has run (and, where the engine answers later, until the
//   answer came). Called on the UI thread it throws std::logic_error instead
//   of deadlocking. Before the loop runs it waits for the loop; once the
//   loop has ended, or the window has closed, it throws ShellError.
// - "UI thread only": the operation touches the engine directly and may only
//   be called from a step that runs on the UI thread.
// - "Any thread": the operation never blocks on the UI thread.
// - Calls from the page into a ScriptBridge run on a worker thread of the
//   shell (one per call), never on the UI thread; their answer goes back to
//   the page through the UI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common_core/core/json.hpp"

namespace korvo::desktop {

using json::Json;

// A shell operation that could not be carried out: the window has closed,
// the event loop has ended, the engine is not available.
class ShellError : public std::runtime_error {
 public:
  explicit ShellError(const std::string& message) : std::runtime_error(message) {}
};

// A script that failed in the page; what() is the engine's own message.
class ScriptError : public std::runtime_error {
 public:
  explicit ScriptError(const std::string& message) : std::runtime_error(message) {}
};

// The object whose operations the page's scripts may call. The shell shows
// each named operation to the page (see the bridge script in the platform
// implementation) and calls call() on a worker thread.
class ScriptBridge {
 public:
  virtual ~ScriptBridge() = default;
  // The names of the operations the page may call.
  virtual std::vector<std::string> operation_names() const = 0;
  // Runs one operation with the page's arguments (a JSON array) and returns
  // the value the page's promise resolves to. A thrown exception rejects the
  // page's promise with the exception's message.
  virtual Json call(const std::string& operation, const Json& arguments) = 0;
};

// Where a window lies and how large it is in its normal (not maximised)
// state, and whether it is maximised: what a program remembers of its
// window between starts.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
};

// What a window's "about" window shows (WindowSettings::about).
struct AboutInfo {
  std::string title;                                       // the about window's title, "Par KORVO"
  std::string program;                                     // "KORVO"
  std::string version;                                     // "3.1"
  std::vector<std::pair<std::string, std::string>> facts;  // label and value, such as the data folder
  std::string notes;                                       // plain text under the facts (libraries, licences)
};

// A cookie of the window's page (WindowSettings::cookie).
struct PageCookie {
  std::string name;
  std::string value;
};

struct WindowSettings {
  std::string title;
  std::string url;  // loaded once the event loop runs; the window stays on its origin
  int width = 800;
  int height = 600;
  bool text_select = false;
  std::shared_ptr<ScriptBridge> js_api;  // may be empty: no bridge
  int min_width = 200;
  int min_height = 100;
  std::optional<int> x;  // both or neither; neither: centred
  std::optional<int> y;
  bool focus = true;            // whether the window takes the focus when shown
  bool hidden = false;          // start without showing the window
  bool maximized = false;       // start maximised; the size and place above are those of the normal state
  bool keep_on_screen = false;  // a place (x, y) outside every monitor is dropped: the window is centred
  // The colour ("#rrggbb") the window and its page area show before the
  // page paints; empty: the engine's own (white).
  std::string background;
  // Asked when the user closes the window (its close button, Ctrl+W,
  // Ctrl+Q, the menu): the body of an async script function run in the
  // page; its value false keeps the window open. Empty: the window closes at
  // once. A script that fails, or a page that no longer responds while the
  // user closes again, lets the window close.
  std::string close_question;
  // The window's menu bar with "Palīdzība" > the about window, F1. Nothing: no menu bar.
  std::optional<AboutInfo> about;
  // In the engine's cookie store for the host of `url` before the page first
  // loads: HttpOnly (the page's scripts never read it), SameSite=Strict,
  // path "/", kept only while the program runs. Nothing: no cookie.
  std::optional<PageCookie> cookie;
};

// A message outside any window, such as a failed start.
struct MessageDialog {
  std::string title;                 // of its window
  std::string heading;               // what happened, in one sentence
  std::string text;                  // the reason and what to do
  std::vector<std::string> buttons;  // labels, the first one the default
};

// The path a save dialog's chosen path is written to (an extension added);
// empty: the chosen path itself.
using FinalPath = std::function<std::filesystem::path(const std::filesystem::path&)>;

enum class WebEngine { platform_default, webkitgtk, webview2 };

// How long a window asked to close by a request to end the process waits
// for its page's answer (WindowShell::start). Sessions give their programs
// some seconds between SIGTERM and SIGKILL (often 10, systemd's default 90).
inline constexpr std::chrono::seconds TERMINATION_GRACE{5};

struct LoopSettings {
  bool debug = false;                // developer tools
  std::filesystem::path icon;        // icon file of the application's windows; empty: none
  std::function<void()> background;  // run on a new thread once the loop runs; empty: none
  WebEngine engine = WebEngine::platform_default;
  std::filesystem::path storage_path;  // browser storage folder; empty: nothing kept between runs
};

// A PDF print under way (WebControl::start_pdf_print).
class PdfPrintJob {
 public:
  virtual ~PdfPrintJob() = default;
  // Worker threads only. Blocks until the print has ended: true when the
  // PDF file was written, false when the engine reports that it was not.
  // Throws ShellError with the engine's message when the print failed, or
  // when the window closed first.
  virtual bool wait() = 0;
};

// The sheet a print is laid out on and its margins, in millimetres.
struct PrintPage {
  double width_mm = 210;  // A4
  double height_mm = 297;
  double top_mm = 0;
  double right_mm = 0;
  double bottom_mm = 0;
  double left_mm = 0;
};

// The browser control of one window. UI thread only.
class WebControl {
 public:
  virtual ~WebControl() = default;
  // Whether the control's engine is set up and can print.
  virtual bool core_ready() const = 0;
  // Starts printing the page shown now to the PDF file `output` on `page`
  // (nothing: the engine's default sheet and margins), with the engine's
  // default print settings otherwise. Returns nullptr when no print could be
  // started; throws ShellError when the engine refuses at once.
  virtual std::shared_ptr<PdfPrintJob> start_pdf_print(const std::filesystem::path& output,
                                                       const std::optional<PrintPage>& page) = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  // Any thread. The settings the window was created with.
  virtual const WindowSettings& settings() const = 0;
  // Worker threads only. Evaluates `script` in the page and gives its value
  // (a promise is not waited for). Throws ScriptError when the script fails,
  // ShellError when the window has no page.
  virtual Json evaluate_js(const std::string& script) = 0;
  // Worker threads only. The address of the page shown now.
  virtual std::string current_url() = 0;
  // Any thread. Closes the window without asking the page; once the last
  // window is closed, start() returns. Nothing happens when the window is
  // already closed.
  virtual void close() = 0;
  // Any thread. Closes the window as the user's close does: after the
  // settings' close_question, so the page may keep it open.
  virtual void request_close() = 0;
  // Any thread. Shows the window and brings it to the front, for a start of
  // the program that finds it running; `startup_id` is the desktop's token
  // of that start (DESKTOP_STARTUP_ID or XDG_ACTIVATION_TOKEN), empty when
  // there is none. Nothing happens when the window is closed.
  virtual void present(const std::string& startup_id) = 0;
  // Any thread. The window's geometry as last shown; nothing before it was
  // shown.
  virtual std::optional<WindowGeometry> geometry() const = 0;
  // Worker threads only. Shows the window's save-file dialog with a
  // suggested file name and file-type filters, each "label (pattern;...)".
  // When a file of the final name (`final_path` of the chosen path) exists,
  // the dialog asks whether to replace it, and "no" goes back to the
  // choice. Gives that final path, or nothing when the user cancelled.
  virtual std::optional<std::filesystem::path> save_file_dialog(const std::string& suggested_name,
                                                                const std::vector<std::string>& file_types,
                                                                const FinalPath& final_path) = 0;
  // Worker threads only. Runs `step` on the UI thread and waits for it; an
  // exception thrown by the step is thrown here.
  virtual void run_on_ui_thread(const std::function<void()>& step) = 0;
  // Any thread. The window's browser control, or nullptr when it has none
  // (not yet made, or already closed).
  virtual std::shared_ptr<WebControl> web_control() = 0;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;
  // Main thread, before start(). A window that shows `settings.url` once the
  // event loop runs. Throws ShellError when no window can be made.
  virtual std::shared_ptr<Window> create_window(const WindowSettings& settings) = 0;
  // Main thread. Runs the event loop on the calling thread (the UI thread)
  // until the last window has closed, then waits for the shell's own threads
  // (the background routine, bridge calls) to end. Throws ShellError when
  // the engine asked for is not available or the display cannot be opened.
  // While it runs, a request to end the process (SIGTERM at a logout or a
  // shutdown, SIGHUP, SIGINT) closes every window as the user's close does,
  // after its close question; a question still unanswered after
  // TERMINATION_GRACE, and any window at a second such request, closes
  // without asking, so that start() returns before the session gives up.
  virtual void start(const LoopSettings& settings) = 0;
  // Any thread. The open windows, in the order of creation.
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;
  // Any thread. The engine this platform's windows use.
  virtual WebEngine native_engine() const = 0;
  // Main thread. The identity under which the desktop groups the process's
  // windows (Windows: SetCurrentProcessExplicitAppUserModelID). Platforms
  // without such an identity ignore it.
  virtual void set_app_user_model_id(const std::string& id) = 0;
  // Any thread. The folder under which the application keeps its per-user
  // data: LOCALAPPDATA when it is set and not empty (Windows sets it for
  // every user), otherwise the user's home folder.
  virtual std::filesystem::path per_user_data_base() const = 0;
  // Any thread. The folder the windows' save dialogs open in (the user's
  // documents folder, else the home folder).
  virtual std::filesystem::path save_folder() const = 0;
  // Main thread, never while start() runs. Shows `message` in a modal
  // window of its own and waits for the user: the index of the button
  // chosen, or nothing when the window was closed otherwise. Throws
  // ShellError when no display can be opened.
  virtual std::optional<std::size_t> show_message(const MessageDialog& message) = 0;
};

// The shell of this platform. Makes no window and opens no display yet, so a
// run without a window (--smoke) needs no display.
std::unique_ptr<WindowShell> make_platform_shell();

}  // namespace korvo::desktop
