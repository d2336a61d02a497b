// The window shell on GTK 3 + WebKitGTK 4.1: one GtkWindow holding one
// WebKitWebView per window, the GTK main loop as the event loop, the script
// bridge over WebKit script message handlers with a reply, the save dialog
// as a GtkFileChooserDialog and the PDF print as a silent WebKit print to
// GTK's "Print to File" printer. The thread rules are those of
// window_shell.hpp; everything that touches GTK runs on the UI thread.
#include <gtk/gtk.h>
#include <pwd.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common_core/platform/process_paths.hpp"
#include "korvo/desktop/window_shell/file_types.hpp"
#include "korvo/desktop/window_shell/gtk/bridge_script.hpp"
#include "korvo/desktop/window_shell/gtk/ui_thread.hpp"
#include "korvo/desktop/window_shell/web_origin.hpp"
#include "korvo/desktop/window_shell/window_shell.hpp"

namespace korvo::desktop {
namespace gtk {
namespace {

namespace fs = std::filesystem;

constexpr const char* WINDOW_CLOSED = "Logs ir aizvērts.";
constexpr const char* FOREIGN_PAGE = "Darbvirsmas funkcijas pieejamas tikai KORVO lapai.";

// Owns a GError for the length of a scope.
struct GErrorHolder {
  GError* error = nullptr;
  ~GErrorHolder() {
    if (error) g_error_free(error);
  }
  std::string message() const { return error && error->message ? error->message : "nezināma kļūda"; }
};

// What the shell's windows share: the way to the UI thread, the engine's
// context, the count of open windows and the shell's own worker threads.
struct Core {
  UiThread ui;
  WebKitWebContext* context = nullptr;  // UI thread only
  int open_windows = 0;                 // UI thread only

  std::mutex workers_mutex;
  std::condition_variable workers_done;
  int workers = 0;

  // Runs `work` on a new thread that start() waits for before it returns.
  static void spawn(const std::shared_ptr<Core>& core, std::function<void()> work) {
    {
      std::lock_guard lock(core->workers_mutex);
      ++core->workers;
    }
    std::thread([core, work = std::move(work)] {
      try {
        work();
      } catch (...) {
        // A worker's own failures are answered by the worker; nothing may escape a thread.
      }
      std::lock_guard lock(core->workers_mutex);
      --core->workers;
      core->workers_done.notify_all();
    }).detach();
  }

  void wait_for_workers() {
    std::unique_lock lock(workers_mutex);
    workers_done.wait(lock, [this] { return workers == 0; });
  }
};

bool is_external_address(const char* uri) {
  std::string_view text(uri ? uri : "");
  return text.starts_with("http://") || text.starts_with("https://") || text.starts_with("mailto:");
}

class GtkShellWindow;

class GtkWebControl : public WebControl {
 public:
  explicit GtkWebControl(GtkShellWindow* window) : window_(window) {}
  bool core_ready() const override;
  std::shared_ptr<PdfPrintJob> start_pdf_print(const fs::path& output) override;
  void detach() { window_ = nullptr; }

 private:
  GtkShellWindow* window_;  // UI thread only; null once the window is gone
};

class GtkPdfPrintJob : public PdfPrintJob {
 public:
  GtkPdfPrintJob(std::shared_ptr<Pending<bool>> pending, UiThread& ui) : pending_(std::move(pending)), ui_(ui) {}
  bool wait() override {
    ui_.require_worker("PdfPrintJob::wait");
    return pending_->wait();
  }

 private:
  std::shared_ptr<Pending<bool>> pending_;
  UiThread& ui_;
};

// The state of one print, owned by its WebKitPrintOperation.
struct PrintState {
  std::shared_ptr<Pending<bool>> pending;
  fs::path output;
  std::string failure;
};

class GtkShellWindow : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  GtkShellWindow(std::shared_ptr<Core> core, WindowSettings settings)
      : core_(std::move(core)), settings_(std::move(settings)), origin_(web_origin(settings_.url).value_or("")) {}

  const WindowSettings& settings() const override { return settings_; }

  bool is_open() const { return open_.load(); }

  // UI thread: makes the window and its web view and starts loading.
  void build(bool debug) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, settings_.title.c_str());
    gtk_window_set_default_size(window, settings_.width, settings_.height);
    GdkGeometry geometry{};
    geometry.min_width = settings_.min_width;
    geometry.min_height = settings_.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (settings_.x && settings_.y) {
      gtk_window_move(window, *settings_.x, *settings_.y);
    } else {
      gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    gtk_window_set_focus_on_map(window, settings_.focus ? TRUE : FALSE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (settings_.js_api && !origin_.empty()) install_bridge(content);
    if (!settings_.text_select) {
      WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new("* { -webkit-user-select: none; user-select: none; }",
                                                                WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                                WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
      webkit_user_content_manager_add_style_sheet(content, sheet);
      webkit_user_style_sheet_unref(sheet);
    }

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core_->context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(web_settings, debug ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShellWindow::on_decide_policy), this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShellWindow::on_destroy), this);
    self_ = shared_from_this();  // kept until the window is destroyed
    open_ = true;
    ++core_->open_windows;
    {
      std::lock_guard lock(control_mutex_);
      control_ = std::make_shared<GtkWebControl>(this);
    }
    webkit_web_view_load_uri(view_, settings_.url.c_str());
    if (settings_.hidden) {
      gtk_widget_show(GTK_WIDGET(view_));
    } else {
      gtk_widget_show_all(window_);
    }
  }

  // UI thread only.
  WebKitWebView* view() const { return view_; }
  GtkWidget* widget() const { return window_; }
  AwaitedSet& awaited() { return awaited_; }
  UiThread& ui() { return core_->ui; }

  Json evaluate_js(const std::string& script) override {
    core_->ui.require_worker("evaluate_js");
    auto pending = std::make_shared<Pending<Json>>();
    awaited_.add(pending);
    core_->ui.run_and_wait([&] {
      WebKitWebView* view = require_view();
      webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, &GtkShellWindow::on_evaluated,
                                          new std::shared_ptr<Pending<Json>>(pending));
    });
    return pending->wait();
  }

  std::string current_url() override {
    core_->ui.require_worker("current_url");
    std::string url;
    core_->ui.run_and_wait([&] {
      const char* uri = webkit_web_view_get_uri(require_view());
      url = uri ? uri : "";
    });
    return url;
  }

  void close() override {
    std::weak_ptr<GtkShellWindow> weak = weak_from_this();
    core_->ui.post([weak] {
      auto self = weak.lock();
      if (self && self->window_) gtk_widget_destroy(self->window_);
    });
  }

  std::optional<fs::path> save_file_dialog(const std::string& suggested_name,
                                           const std::vector<std::string>& file_types) override {
    core_->ui.require_worker("save_file_dialog");
    auto pending = std::make_shared<Pending<std::optional<fs::path>>>();
    awaited_.add(pending);
    core_->ui.run_and_wait([&] {
      if (!window_) throw ShellError(WINDOW_CLOSED);
      GtkWidget* dialog =
          gtk_file_chooser_dialog_new("Saglabāt failu", GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE, "_Atcelt",
                                      GTK_RESPONSE_CANCEL, "_Saglabāt", GTK_RESPONSE_ACCEPT, nullptr);
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
      gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      for (const auto& text : file_types) {
        FileType type = parse_file_type(text);
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text.c_str());
        for (const auto& pattern : type.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
      }
      const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
      gtk_file_chooser_set_current_folder(
          chooser, documents && g_file_test(documents, G_FILE_TEST_IS_DIR) ? documents : g_get_home_dir());
      gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
      g_signal_connect_data(
          dialog, "response", G_CALLBACK(&GtkShellWindow::on_dialog_response),
          new std::shared_ptr<Pending<std::optional<fs::path>>>(pending),
          [](gpointer data, GClosure*) {
            delete static_cast<std::shared_ptr<Pending<std::optional<fs::path>>>*>(data);
          },
          GConnectFlags(0));
      gtk_widget_show(dialog);
    });
    return pending->wait();
  }

  void run_on_ui_thread(const std::function<void()>& step) override { core_->ui.run_and_wait(step); }

  std::shared_ptr<WebControl> web_control() override {
    std::lock_guard lock(control_mutex_);
    return control_;
  }

 private:
  WebKitWebView* require_view() const {
    if (!view_) throw ShellError(WINDOW_CLOSED);
    return view_;
  }

  void install_bridge(WebKitUserContentManager* content) {
    std::string signal = std::string("script-message-with-reply-received::") + BRIDGE_CHANNEL;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkShellWindow::on_bridge_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, BRIDGE_CHANNEL, nullptr);
    // WebKit's URL patterns name no port: the script itself checks the whole origin.
    std::string pattern = origin_.substr(0, origin_.rfind(':')) + "/*";
    const char* allowed[] = {pattern.c_str(), nullptr};
    std::string source = bridge_script(settings_.js_api->operation_names(), origin_);
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  // UI thread: one call from the page. Only the page of the window's own
  // origin is answered; the call itself runs on a worker thread.
  void answer_bridge_call(JSCValue* message, WebKitScriptMessageReply* reply) {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    if (!uri || !same_origin(uri, origin_)) {
      webkit_script_message_reply_return_error_message(reply, FOREIGN_PAGE);
      return;
    }
    std::string operation;
    Json arguments = Json::array();
    try {
      char* text = jsc_value_to_json(message, 0);
      Json call = text ? json::parse(text) : Json();
      g_free(text);
      if (!call.is_object() || !call.contains("operation") || !call["operation"].is_string()) {
        throw ShellError("Nederīgs darbvirsmas izsaukums.");
      }
      operation = call["operation"].get<std::string>();
      if (call.contains("arguments") && call["arguments"].is_array()) arguments = call["arguments"];
      auto names = settings_.js_api->operation_names();
      if (std::find(names.begin(), names.end(), operation) == names.end()) {
        throw ShellError("Nezināma darbvirsmas funkcija: " + operation);
      }
    } catch (const std::exception& error) {
      webkit_script_message_reply_return_error_message(reply, error.what());
      return;
    }

    webkit_script_message_reply_ref(reply);
    JSCContext* context = jsc_value_get_context(message);
    g_object_ref(context);
    std::shared_ptr<ScriptBridge> bridge = settings_.js_api;
    std::shared_ptr<Core> core = core_;
    Core::spawn(core_, [core, bridge, operation, arguments, reply, context] {
      bool succeeded = false;
      std::string answer;
      try {
        answer = json::dump_compact(bridge->call(operation, arguments));
        succeeded = true;
      } catch (const std::exception& error) {
        answer = error.what();
      } catch (...) {
        answer = "Darbvirsmas funkcija neizdevās.";
      }
      // Once the loop has ended, the page is gone: the reply is left to the process's end.
      core->ui.post([succeeded, answer, reply, context] {
        if (succeeded) {
          JSCValue* value = jsc_value_new_from_json(context, answer.c_str());
          webkit_script_message_reply_return_value(reply, value);
          g_object_unref(value);
        } else {
          webkit_script_message_reply_return_error_message(reply, answer.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      });
    });
  }

  // The window keeps to its own origin: another address opens in the user's
  // browser when the user asked for it, and is refused in the window.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<GtkShellWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view address(uri ? uri : "");
    bool own_page = same_origin(address, self->origin_) || address == "about:blank" || address == "about:srcdoc";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_page) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (is_external_address(uri) && webkit_navigation_action_is_user_gesture(action)) {
      GErrorHolder error;
      g_app_info_launch_default_for_uri(uri, nullptr, &error.error);
    }
    return TRUE;
  }

  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    static_cast<GtkShellWindow*>(data)->answer_bridge_call(message, reply);
    return TRUE;
  }

  static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Pending<Json>>> pending(static_cast<std::shared_ptr<Pending<Json>>*>(data));
    GErrorHolder error;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error.error);
    if (!value) {
      (*pending)->reject(std::make_exception_ptr(ScriptError(error.message())));
      return;
    }
    char* text = jsc_value_to_json(value, 0);
    try {
      (*pending)->resolve(text ? json::parse(text) : Json());
    } catch (...) {
      (*pending)->reject(std::current_exception());
    }
    g_free(text);
    g_object_unref(value);
  }

  static void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
    auto& pending = *static_cast<std::shared_ptr<Pending<std::optional<fs::path>>>*>(data);
    std::optional<fs::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        chosen = fs::path(name);
        g_free(name);
      }
    }
    pending->resolve(chosen);
    gtk_widget_destroy(GTK_WIDGET(dialog));
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkShellWindow*>(data);
    std::shared_ptr<GtkShellWindow> keep = std::move(self->self_);
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->open_ = false;
    {
      std::lock_guard lock(self->control_mutex_);
      if (self->control_) static_cast<GtkWebControl*>(self->control_.get())->detach();
      self->control_.reset();
    }
    self->awaited_.abandon_all(WINDOW_CLOSED);
    if (--self->core_->open_windows == 0) gtk_main_quit();
  }

  std::shared_ptr<Core> core_;
  WindowSettings settings_;
  std::string origin_;
  std::atomic<bool> open_{false};
  GtkWidget* window_ = nullptr;    // UI thread only
  WebKitWebView* view_ = nullptr;  // UI thread only
  std::shared_ptr<GtkShellWindow> self_;
  std::mutex control_mutex_;
  std::shared_ptr<WebControl> control_;
  AwaitedSet awaited_;
};

bool GtkWebControl::core_ready() const { return window_ && window_->view(); }

void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* state = static_cast<PrintState*>(data);
  state->failure = error && error->message ? error->message : "drukāšana neizdevās";
}

void on_print_finished(WebKitPrintOperation* operation, gpointer data) {
  auto* state = static_cast<PrintState*>(data);
  if (!state->failure.empty()) {
    state->pending->reject(std::make_exception_ptr(ShellError(state->failure)));
  } else {
    std::error_code error;
    auto size = fs::file_size(state->output, error);
    state->pending->resolve(!error && size > 0);
  }
  g_object_unref(operation);  // the reference taken when the print started
}

std::shared_ptr<PdfPrintJob> GtkWebControl::start_pdf_print(const fs::path& output) {
  if (!core_ready()) return nullptr;
  GErrorHolder error;
  gchar* uri = g_filename_to_uri(fs::absolute(output).c_str(), nullptr, &error.error);
  if (!uri) throw ShellError(error.message());

  GtkPrintSettings* print_settings = gtk_print_settings_new();
  // GTK's file printer carries a translated name; its own translation gives it.
  gtk_print_settings_set_printer(print_settings, g_dgettext("gtk30", "Print to File"));
  gtk_print_settings_set(print_settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(print_settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);

  WebKitPrintOperation* operation = webkit_print_operation_new(window_->view());
  webkit_print_operation_set_print_settings(operation, print_settings);
  g_object_unref(print_settings);

  auto pending = std::make_shared<Pending<bool>>();
  window_->awaited().add(pending);
  auto* state = new PrintState{pending, output, {}};
  g_object_set_data_full(G_OBJECT(operation), "korvo-print", state,
                         [](gpointer data) { delete static_cast<PrintState*>(data); });
  g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), state);
  g_signal_connect(operation, "finished", G_CALLBACK(on_print_finished), state);
  webkit_print_operation_print(operation);
  return std::make_shared<GtkPdfPrintJob>(pending, window_->ui());
}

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
    if (!settings.icon.empty()) {
      GErrorHolder ignored;  // a window without its icon still works
      gtk_window_set_default_icon_from_file(settings.icon.c_str(), &ignored.error);
    }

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
    // The nearest thing on Linux: the program class by which desktops group
    // windows. It counts only before GTK is set up.
    if (!display_open_) app_id_ = id;
  }

  fs::path per_user_data_base() const override { return platform::per_user_data_base(); }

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
};

}  // namespace
}  // namespace gtk

std::unique_ptr<WindowShell> make_platform_shell() { return std::make_unique<gtk::GtkWindowShell>(); }

}  // namespace korvo::desktop
