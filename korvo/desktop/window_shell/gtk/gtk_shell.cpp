// The window shell on GTK 3 + WebKitGTK 4.1: the GTK main loop as the event
// loop, the engine's context (ephemeral, or kept in a storage folder), the
// windows' icon, and messages outside any window. The windows themselves
// are gtk_window.hpp's. The thread rules are those of window_shell.hpp.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <clocale>
#include <csignal>
#include <iostream>
#include <mutex>

#include "common_core/platform/process_paths.hpp"
#include "korvo/desktop/window_shell/gtk/gtk_window.hpp"
#include "korvo/desktop/window_shell/gtk/message_dialog.hpp"
#include "korvo/desktop/window_shell/gtk/save_dialog.hpp"
#include "korvo/desktop/window_shell/gtk/shell_core.hpp"
#include "korvo/desktop/window_shell/window_shell.hpp"

namespace korvo::desktop {
namespace gtk {
namespace {

namespace fs = std::filesystem;

class GtkWindowShell : public WindowShell {
 public:
  GtkWindowShell() : core_(std::make_shared<Core>()) {}

  ~GtkWindowShell() override {
    if (core_->context) g_object_unref(core_->context);
  }

  std::shared_ptr<Window> create_window(const WindowSettings& settings) override {
    open_display();
    auto window = std::make_shared<GtkShellWindow>(core_, settings);
    std::lock_guard lock(windows_mutex_);
    windows_.push_back(window);
    return window;
  }

  void start(const LoopSettings& settings) override {
    if (settings.engine == WebEngine::webview2) {
      throw ShellError("Microsoft Edge WebView2 šajā sistēmā nav pieejams.");
    }
    open_display();
    make_context(settings.storage_path);
    if (!settings.icon.empty()) set_icon(settings.icon);

    // From here on a request to end the process waits for the loop, which closes the windows.
    std::vector<guint> termination = watch_termination();
    core_->ui.begin();
    for (auto& window : snapshot()) {
      if (!window->is_open()) window->build(settings.debug);
    }
    if (settings.background) {
      // The routine starts once the loop runs.
      using Launch = std::pair<std::shared_ptr<Core>, std::function<void()>>;
      g_idle_add(
          [](gpointer data) -> gboolean {
            std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
            Core::spawn(launch->first, std::move(launch->second));
            return G_SOURCE_REMOVE;
          },
          new Launch(core_, settings.background));
    }
    if (core_->open_windows > 0) gtk_main();
    for (guint source : termination) g_source_remove(source);

    core_->ui.end();
    for (auto& window : snapshot()) window->awaited().abandon_all(WINDOW_CLOSED);
    core_->wait_for_workers();
  }

  std::vector<std::shared_ptr<Window>> windows() override {
    std::vector<std::shared_ptr<Window>> open;
    for (auto& window : snapshot()) {
      if (window->is_open()) open.push_back(window);
    }
    return open;
  }

  WebEngine native_engine() const override { return WebEngine::webkitgtk; }

  void set_app_user_model_id(const std::string& id) override {
    // The nearest thing on Linux: the program name by which desktops group
    // windows and find the desktop entry (lv.izaro.korvo.desktop). It counts
    // only before GTK is set up.
    if (!display_open_) app_id_ = id;
  }

  fs::path per_user_data_base() const override { return platform::per_user_data_base(); }

  fs::path save_folder() const override { return save_dialog_folder(); }

  std::optional<std::size_t> show_message(const MessageDialog& message) override {
    open_display();
    return run_message_dialog(message);
  }

 private:
  std::vector<std::shared_ptr<GtkShellWindow>> snapshot() {
    std::lock_guard lock(windows_mutex_);
    return windows_;
  }

  void open_display() {
    if (display_open_) return;
    // Numbers stay in the C locale; only texts and messages follow the user.
    gtk_disable_setlocale();
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    g_set_prgname(app_id_.empty() ? "korvo" : app_id_.c_str());
    if (!gtk_init_check(nullptr, nullptr)) throw ShellError("Neizdevās atvērt displeju logam.");
    display_open_ = true;
  }

  // SIGTERM, SIGHUP and SIGINT reach the loop as events (GLib's own handler
  // wakes it): the first closes the windows as the user's close does, the
  // next one at once. Gives the sources to remove once the loop has ended.
  std::vector<guint> watch_termination() {
    terminations_ = 0;
    std::vector<guint> sources;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
      sources.push_back(g_unix_signal_add(
          signal,
          [](gpointer data) -> gboolean {
            auto* shell = static_cast<GtkWindowShell*>(data);
            bool at_once = ++shell->terminations_ > 1;
            for (auto& window : shell->snapshot()) window->close_for_termination(at_once);
            return G_SOURCE_CONTINUE;
          },
          this));
    }
    return sources;
  }

  // A window without its icon still works, but the failure is told.
  static void set_icon(const fs::path& icon) {
    GErrorHolder error;
    if (!gtk_window_set_default_icon_from_file(icon.c_str(), &error.error)) {
      std::cerr << "KORVO: loga ikonu neizdevās ielādēt (" << icon.string() << "): " << error.message() << std::endl;
    }
  }

  void make_context(const fs::path& storage) {
    if (core_->context) return;
    if (storage.empty()) {
      core_->context = webkit_web_context_new_ephemeral();
      return;
    }
    fs::create_directories(storage);
    std::string folder = storage.string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", folder.c_str(),
                                                                     "base-cache-directory", folder.c_str(), nullptr);
    core_->context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
  }

  std::shared_ptr<Core> core_;
  bool display_open_ = false;
  std::string app_id_;
  std::mutex windows_mutex_;
  std::vector<std::shared_ptr<GtkShellWindow>> windows_;
  int terminations_ = 0;  // UI thread only: requests to end the process while the loop runs
};

}  // namespace
}  // namespace gtk

std::unique_ptr<WindowShell> make_platform_shell() { return std::make_unique<gtk::GtkWindowShell>(); }

}  // namespace korvo::desktop
