// One window of the GTK shell: a GtkWindow holding a WebKitWebView (under
// a menu bar when the settings give an about window), the script bridge
// over a WebKit message handler with a reply, the question to the page
// before the window closes, the keys that close it, and the geometry it
// last had. The thread rules are those of window_shell.hpp; everything that
// touches GTK runs on the UI thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "korvo/desktop/window_shell/gtk/shell_core.hpp"
#include "korvo/desktop/window_shell/gtk/ui_thread.hpp"
#include "korvo/desktop/window_shell/window_shell.hpp"

namespace korvo::desktop::gtk {

class GtkShellWindow : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  GtkShellWindow(std::shared_ptr<Core> core, WindowSettings settings);

  // UI thread: makes the window and its web view and starts loading.
  void build(bool debug);
  // UI thread: the process is asked to end. The first time the page is asked
  // as by the user's close, and a question still unanswered after
  // TERMINATION_GRACE closes the window; `at_once` closes it without asking.
  void close_for_termination(bool at_once);
  // Any thread: whether the window has been built and not yet destroyed.
  bool is_open() const { return open_.load(); }

  // UI thread only.
  WebKitWebView* view() const { return view_; }
  GtkWidget* widget() const { return window_; }
  AwaitedSet& awaited() { return awaited_; }
  UiThread& ui() { return core_->ui; }

  const WindowSettings& settings() const override { return settings_; }
  Json evaluate_js(const std::string& script) override;
  std::string current_url() override;
  void close() override;
  void request_close() override;
  void present(const std::string& startup_id) override;
  std::optional<WindowGeometry> geometry() const override;
  std::optional<std::filesystem::path> save_file_dialog(const std::string& suggested_name,
                                                        const std::vector<std::string>& file_types,
                                                        const FinalPath& final_path) override;
  void run_on_ui_thread(const std::function<void()>& step) override;
  std::shared_ptr<WebControl> web_control() override;

 private:
  friend struct WindowActions;  // the keys' and the menu's actions

  WebKitWebView* require_view() const;
  void place_window(GtkWindow* window);
  // Puts settings_.cookie into the engine's store, then loads the page.
  void set_cookie_then_load();
  GtkWidget* make_menu_bar(GtkAccelGroup* keys);
  void install_keys(GtkAccelGroup* keys);
  void install_bridge(WebKitUserContentManager* content);
  void answer_bridge_call(JSCValue* message, WebKitScriptMessageReply* reply);
  // UI thread: the user asked to close; asks the page unless it may close at once.
  void ask_page_then_close();
  void remember_geometry();

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data);
  static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data);
  static void on_close_answer(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);

  std::shared_ptr<Core> core_;
  WindowSettings settings_;
  std::string origin_;
  std::atomic<bool> open_{false};
  GtkWidget* window_ = nullptr;    // UI thread only
  WebKitWebView* view_ = nullptr;  // UI thread only
  bool asking_page_ = false;       // UI thread only: a close question is under way
  bool close_agreed_ = false;      // UI thread only: the page said yes (or was not asked)
  bool geometry_pending_ = false;  // UI thread only: a configure's geometry is yet to be read
  std::shared_ptr<GtkShellWindow> self_;
  std::mutex control_mutex_;
  std::shared_ptr<WebControl> control_;
  AwaitedSet awaited_;
  mutable std::mutex geometry_mutex_;
  std::optional<WindowGeometry> geometry_;
};

}  // namespace korvo::desktop::gtk
