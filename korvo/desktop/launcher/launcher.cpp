// The desktop launcher's start-up, window and shutdown.
#include "korvo/desktop/launcher/launcher.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "common_core/core/error.hpp"
#include "common_core/core/version.hpp"
#include "common_core/platform/files.hpp"
#include "common_core/platform/process_paths.hpp"
#include "common_core/visual/assets.hpp"
#include "korvo/desktop/bridge/desktop_api.hpp"
#include "korvo/desktop/bridge/pdf_work_files.hpp"
#include "korvo/desktop/launcher/app_paths.hpp"
#include "korvo/desktop/launcher/run_secret.hpp"
#include "korvo/desktop/launcher/single_instance.hpp"
#include "korvo/desktop/launcher/startup_log.hpp"
#include "korvo/desktop/launcher/startup_problem.hpp"
#include "korvo/desktop/launcher/window_state.hpp"
#include "korvo/desktop/net/http_get.hpp"
#include "korvo/server/data_safety/automatic_backup.hpp"
#include "korvo/server/data_safety/leftovers.hpp"
#include "korvo/server/routes/routes.hpp"
#include "korvo/server/store/init_db.hpp"

namespace korvo::desktop {
namespace {

namespace fs = std::filesystem;

// The interface's own canvas colour (pf-shared.css --pf-canvas): the window
// shows it until the page paints, instead of a white page.
constexpr const char* INTERFACE_BACKGROUND = "#f3f5f7";

bool has_argument(const std::vector<std::string>& arguments, const std::string& wanted) {
  return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
}

void set_environment(const char* name, const std::string& value) {
  if (::setenv(name, value.c_str(), 1) != 0) throw std::system_error(errno, std::generic_category(), name);
}

// The HTTP service serving on a thread of its own until stop().
class ServiceThread {
 public:
  // The server is made before the thread, so a failure to make it throws to the caller, and port()
  // can be asked as soon as the object exists.
  ServiceThread(const ServiceConfig& config, std::uint16_t port, const RequestSecret& secret)
      : server_(make_server(config, port, secret)) {
    thread_ = std::thread([this] {
      try {
        // An exception leaving the thread's function would end the whole process through
        // std::terminate.
        server_->serve_forever();
      } catch (...) {
        // The readiness poll and the window notice a server that stopped serving.
      }
    });
  }
  ~ServiceThread() { stop(); }
  std::uint16_t port() const { return server_->port(); }
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // Ends the request loop and closes the listening socket; requests under
  // way end on their own threads.
  void stop() {
    // A second call, as when the destructor follows an explicit stop(), finds nothing to join and
    // returns.
    if (!thread_.joinable()) return;
    server_->shutdown();
    thread_.join();
  }

 private:
  std::unique_ptr<http::ThreadedServer> server_;
  std::thread thread_;
};

// Runs `work`; a failure leaves as a StartupProblem of `kind` with the
// failure nested inside.
template <typename Work>
auto as_problem(StartupProblemKind kind, const std::string& what, Work&& work) {
  try {
    return work();
  } catch (...) {
    std::throw_with_nested(StartupProblem(kind, what));
  }
}

// A folder this process can write: made when missing, and a file made and
// removed in it. Throws korvo::Error with the platform's text.
void require_writable_folder(const fs::path& folder) {
  fs::create_directories(folder);
  // mkostemp writes the chosen name over the six X, hence the writable, zero-terminated copy
  // below. Making a real file also shows a read-only file system, which permission bits alone
  // would not.
  std::string pattern = (folder / ".izaro-probe-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw internal_error(platform::platform_error_text(errno, folder));
  ::close(fd);
  ::unlink(name.data());
}

// The interface the service serves: the index page and the static folder.
void require_interface(const fs::path& root) {
  for (const fs::path& needed : {root / "index.html", root / "static"}) {
    // With an error code given, a path that cannot be examined counts as missing instead of
    // throwing a filesystem_error.
    std::error_code error;
    if (!fs::exists(needed, error)) throw internal_error(platform::platform_error_text(ENOENT, needed));
  }
}

// What the window's about window tells.
AboutInfo about_info(const ServiceConfig& config, const fs::path& app_folder) {
  AboutInfo about;
  about.title = "Par KORVO";
  about.program = "KORVO";
  about.version = KORVO_VERSION_TEXT;
  about.facts = {{"Versija", KORVO_VERSION_TEXT},
                 {"Datu mape", app_folder.string()},
                 {"Datubāze", config.db().string()},
                 {"Rezerves kopijas", config.backups().string()}};
  about.notes =
      "KORVO izmanto šīs bibliotēkas ar to licencēm:\n"
      "GTK 3 un GLib: LGPL-2.1 vai jaunāka\n"
      "WebKitGTK: LGPL-2.1 un BSD-2-Clause\n"
      "SQLite: publiskais domēns\n"
      "Boost: BSL-1.0\n"
      "nlohmann/json: MIT\n"
      "ICU: Unicode licence\n"
      "libzip: BSD-3-Clause\n"
      "zlib: Zlib\n"
      "HarfBuzz: MIT\n"
      "QR Code generator: MIT\n"
      "Chart.js: MIT\n"
      "signature_pad: MIT";
  return about;
}

// The window's settings from the remembered geometry, when there is one.
void apply_geometry(WindowSettings& settings, const std::optional<WindowGeometry>& remembered) {
  if (!remembered) return;
  settings.x = remembered->x;
  settings.y = remembered->y;
  settings.width = remembered->width;
  settings.height = remembered->height;
  settings.maximized = remembered->maximized;
}

// What one start attempt borrows from launch(). Nothing is copied or owned here, so the objects
// referred to must outlive the attempt; launch() builds a new one for each round.
struct StartupRun {
  WindowShell& shell;
  const std::vector<std::string>& arguments;
  const LaunchOptions& options;
  const ServiceConfig& config;
  const fs::path& app_folder;
  SingleInstance* instance;  // nullptr: no other start is answered
};

// Makes one start attempt and stays in it until the window closes. The order matters: the folders
// must be writable before the database is prepared, the database ready before the server starts,
// and the index page answering before the window loads it. A failure leaves as an exception, with
// `trace` left to the caller for the report, and unwinding stops a service that was already
// running.
int start_desktop(const StartupRun& run, StepTrace& trace) {
  const ServiceConfig& config = run.config;
  // A check run starts no automatic backup and neither reads nor writes the window's geometry.
  bool checking = has_argument(run.arguments, "--smoke") || has_argument(run.arguments, "--release-smoke");
  auto step = trace.step("desktop start-up");
  {
    auto inner = trace.step("IZARO_DESKTOP");
    set_environment("IZARO_DESKTOP", "1");
  }
  {
    auto inner = trace.step("data folder " + config.data_root.string());
    as_problem(StartupProblemKind::data_folder, "data folder not writable", [&] {
      make_data_folders_private(config);
      // Both folders are probed here so that an unwritable one is told as a data folder problem,
      // not later as a database failure.
      require_writable_folder(config.db().parent_path());
      require_writable_folder(config.backups());
    });
  }
  {
    auto inner = trace.step("resource directory " + config.resource_root.string());
    as_problem(StartupProblemKind::interface, "interface missing", [&] { require_interface(config.resource_root); });
  }
  {
    auto inner = trace.step("init_db");
    as_problem(StartupProblemKind::database, "database not prepared", [&] {
      store::init_db(config.db());
      data_safety::remove_leftovers(config);
    });
  }
  // Only the holder of the application folder may be sure no save of its own is under way.
  if (run.instance) remove_pdf_leftovers(config, {platform::home_directory(), run.shell.save_folder()});
  // Declared before the service and so destroyed after it: however this function is left, the
  // service thread has ended first.
  std::unique_ptr<data_safety::AutomaticBackup> daily_backup;
  if (!checking) daily_backup = std::make_unique<data_safety::AutomaticBackup>(config);
  std::unique_ptr<ServiceThread> service;
  RequestSecret secret;
  {
    auto inner = trace.step("run secret");
    secret = new_run_secret();
  }
  {
    // The server binds a port of the system's choice itself: no other
    // program can take it between the choice and the bind.
    auto inner = trace.step("HTTP server on 127.0.0.1");
    // Port 0 lets the system pick a free port; the number is known only afterwards, from
    // service->port().
    service = as_problem(StartupProblemKind::port, "no loopback port",
                         [&] { return std::make_unique<ServiceThread>(config, 0, secret); });
    set_environment("KORVO_PORT", std::to_string(service->port()));
  }
  std::string base_url = "http://127.0.0.1:" + std::to_string(service->port());
  {
    auto inner = trace.step("readiness poll of " + base_url + "/");
    as_problem(StartupProblemKind::interface, "interface not served", [&] {
      // The poll sends the run's cookie because the server was made with this secret and asks it
      // of every request.
      if (!wait_until_ready(base_url, run.options.readiness, cookie_header(page_cookie(secret)))) {
        throw internal_error("KORVO UI root failed");
      }
    });
  }
  // "--smoke" ends here, with the database, the interface and the service tried but no window
  // made; "--release-smoke" goes on through the window and the event loop.
  if (has_argument(run.arguments, "--smoke")) {
    service->stop();
    return 0;
  }
  fs::path state_file = window_state_path(run.app_folder);
  std::shared_ptr<Window> window;
  {
    auto inner = trace.step("window");
    WindowShell& shell = run.shell;
    shell.set_app_user_model_id(APP_USER_MODEL_ID);
    // Bridge and window need each other: the bridge goes into the settings first and is given the
    // window by set_window() once that exists, before the event loop runs.
    auto bridge = std::make_shared<DesktopAPI>(http_service(config), shell);
    WindowSettings settings;
    settings.title = "KORVO";
    settings.url = base_url + "/";
    settings.width = 1400;
    settings.height = 900;
    settings.text_select = true;
    settings.js_api = bridge;
    settings.min_width = 1200;
    settings.min_height = 700;
    settings.background = INTERFACE_BACKGROUND;
    settings.close_question = PAGE_CLOSE_QUESTION;
    settings.about = about_info(config, run.app_folder);
    settings.cookie = page_cookie(secret);
    if (!checking) {
      // Comes after the defaults above so that a remembered geometry replaces the 1400 by 900;
      // without one, the defaults stay.
      apply_geometry(settings, read_window_state(state_file, settings.min_width, settings.min_height));
      settings.keep_on_screen = true;
    }
    window = shell.create_window(settings);
    bridge->set_window(window);
  }
  if (run.instance) {
    WindowShell& shell = run.shell;
    // Listening starts once the window exists, so that there is one to present. The callback runs
    // on the instance's listener thread and captures only the shell, which outlives the instance.
    run.instance->listen([&shell](const std::string& token) {
      for (auto& open : shell.windows()) open->present(token);
    });
  }
  {
    auto inner = trace.step("event loop");
    LoopSettings loop;
    loop.debug = false;
    loop.icon = window_icon(config);
    // Runs the event loop on this thread and comes back when the window has closed; what follows
    // is the orderly shutdown.
    run.shell.start(loop);
  }
  service->stop();
  if (!checking) {
    if (auto last = window->geometry()) {
      try {
        // A failed save is only told on stderr. Let out of here, it would reach launch() and be
        // reported as a failed start, although the run itself went well.
        write_window_state(state_file, *last);
      } catch (const std::exception& failure) {
        std::cerr << "KORVO: loga izmēru neizdevās saglabāt: " << failure.what() << std::endl;
      }
    }
  }
  return 0;
}

// Shows the dialog of a failed start unless no display can be opened.
std::optional<std::size_t> tell_user(WindowShell& shell, const MessageDialog& message) {
  try {
    return shell.show_message(message);
  } catch (const std::exception& failure) {
    std::cerr << "KORVO: " << message.heading << " (" << failure.what() << ")" << std::endl;
    // No choice was made: launch() compares the result with RESTORE_BUTTON, so nothing is restored
    // without an answer.
    return std::nullopt;
  }
}

}  // namespace

// The wait is bounded by tries, not by a clock: with the defaults, 100 tries of up to 1000 ms,
// each followed by a 100 ms pause, come to about 110 seconds at worst. Zero tries give false
// without a request.
bool wait_until_ready(const std::string& base_url, const ReadinessPoll& poll, const std::string& cookie) {
  for (int attempt = 0; attempt < poll.tries; ++attempt) {
    try {
      HttpAnswer answer = http_get(base_url + "/", poll.timeout, cookie);
      if (answer.status == 200) return true;
      // Skips the pause but still uses up a try; a status of 400 or more goes on to the pause.
      if (answer.status < 400) continue;  // another answer: try again at once
    } catch (const HttpFailure&) {
      // not serving yet
    }
    std::this_thread::sleep_for(poll.pause);
  }
  return false;
}

// Fills the context, makes sure of the application folder, takes its lock and then repeats
// start_desktop() until it returns or fails for good. Another round follows only a restore that
// succeeded. The lock is held across the rounds, so no other start can take the folder while the
// database is being replaced.
int launch(WindowShell& shell, const std::vector<std::string>& arguments, const LaunchOptions& options) {
  bool checking = has_argument(arguments, "--smoke") || has_argument(arguments, "--release-smoke");
  bool dialogs = options.dialogs && !checking;
  StartupContext context;
  context.app_folder = application_folder(shell);
  context.config.resource_root = options.resource_root.empty() ? resource_directory() : options.resource_root;
  context.config.data_root = context.app_folder;
  context.config.assets_root = visual::ASSETS;
  try {
    // Must come before the claim and the first log entry: the lock file and the log both lie in
    // this folder.
    as_problem(StartupProblemKind::data_folder, "application folder not writable",
               [&] { require_writable_folder(context.app_folder); });
  } catch (...) {
    // Without the folder there is no log either: the dialog and stderr tell it.
    if (dialogs) tell_user(shell, startup_message(std::current_exception(), context));
    throw;
  }
  context.log = context.app_folder / "desktop-startup.log";

  std::unique_ptr<SingleInstance> instance;
  // "--smoke" claims no lock, so it can run while KORVO is open on the same folder;
  // "--release-smoke" does claim it.
  if (!has_argument(arguments, "--smoke")) {
    instance = SingleInstance::claim(context.app_folder);
    // A null claim means that another process holds the folder. This start hands over and ends
    // with 0 whether or not the running one answers.
    if (!instance) {
      if (!SingleInstance::ask_running(context.app_folder, startup_token())) {
        std::cerr << "KORVO jau darbojas ar šo datu mapi, bet tā logs neatbild." << std::endl;
      }
      return 0;
    }
  }

  bool recovered = false;
  while (true) {
    // Each round has its own trace, so the report of a second failure does not list the steps of
    // the first.
    StepTrace trace;
    try {
      return start_desktop({shell, arguments, options, context.config, context.app_folder, instance.get()}, trace);
    } catch (...) {
      std::exception_ptr failure = std::current_exception();
      // Written before the dialog and before the rethrow, so a check run, which shows no dialog,
      // leaves its report too.
      write_startup_log(context.log, startup_failure_report(failure, trace));
      if (!dialogs) throw;
      // After a restore no backup is looked up again, so the context of a second failure names
      // none.
      context.newest_backup = recovered ? std::nullopt : newest_backup(context.config);
      auto choice = tell_user(shell, startup_message(failure, context));
      // The start's own failure is thrown on unless a restore is both offered and chosen; an empty
      // choice counts as a refusal.
      if (!offers_restore(failure, context) || choice != RESTORE_BUTTON) std::rethrow_exception(failure);
      try {
        // The failed attempt has unwound by now: its service thread has ended and its automatic
        // backup object is destroyed before the database is replaced.
        recover_database(context.config, context.newest_backup->path);
      } catch (...) {
        // In this handler std::current_exception() and the bare throw mean the failed restore, not
        // the start failure that led to it.
        MessageDialog message;
        message.title = "KORVO";
        message.heading = "Rezerves kopiju neizdevās atjaunot.";
        message.text = describe_failure(std::current_exception()) +
                       "\n\nBojātā datubāze ir saglabāta tās mapē ar nosaukumu “korvo-bojata-…db”.\n\n" +
                       "Sīkāka informācija startēšanas žurnālā:\n" + context.log.string();
        message.buttons = {"Aizvērt"};
        write_startup_log(context.log, startup_failure_report(std::current_exception(), trace));
        tell_user(shell, message);
        throw;
      }
      recovered = true;  // the next failure is told without another restore
    }
  }
}

}  // namespace korvo::desktop
