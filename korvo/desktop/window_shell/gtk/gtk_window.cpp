// A GTK shell window: its widgets, bridge, close question, keys, menu and
// geometry.
#include "korvo/desktop/window_shell/gtk/gtk_window.hpp"

#include <gdk/gdkkeysyms.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <iostream>

#include "korvo/desktop/window_shell/gtk/about_window.hpp"
#include "korvo/desktop/window_shell/gtk/bridge_script.hpp"
#include "korvo/desktop/window_shell/gtk/print_control.hpp"
#include "korvo/desktop/window_shell/gtk/save_dialog.hpp"
#include "korvo/desktop/window_shell/web_origin.hpp"

namespace korvo::desktop::gtk {
namespace {

namespace fs = std::filesystem;

// The error text a bridge call gets when the view's current page is not of the window's own
// origin.
constexpr const char* FOREIGN_PAGE = "Darbvirsmas funkcijas pieejamas tikai KORVO lapai.";

// A null address counts as empty text and gives false. So does another scheme such as "file:",
// which on_decide_policy therefore does not hand to the desktop.
bool is_external_address(const char* uri) {
  std::string_view text(uri ? uri : "");
  return text.starts_with("http://") || text.starts_with("https://") || text.starts_with("mailto:");
}

// Whether a window whose top left corner is (x, y) would show its title
// strip on some monitor.
bool on_some_monitor(int x, int y, int width) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  // The probe is a point in the title strip, at most 100 pixels from the left edge. With x = 100,
  // y = 50 and width = 1200 it is (200, 66); with width = 120 it is (160, 66).
  int probe_x = x + std::min(width, 200) / 2;
  int probe_y = y + 16;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    // The right and bottom edges are exclusive: in an area from 0 that is 1920 wide, 1919 is
    // inside and 1920 outside. The work area leaves out the desktop's panels, so a title strip
    // under a panel does not count as visible.
    if (probe_x >= area.x && probe_x < area.x + area.width && probe_y >= area.y && probe_y < area.y + area.height) {
      return true;
    }
  }
  return false;
}

// Gives `widget` (a top-level window) the plain background `colour`.
void paint_background(GtkWidget* widget, const std::string& colour) {
  // The colour goes into the style sheet as it stands, so it must be a plain colour value; build
  // calls this only after gdk_rgba_parse has accepted the text.
  std::string css = "window.korvo-canvas { background-color: " + colour + "; }";
  GtkCssProvider* provider = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr)) {
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    gtk_style_context_add_class(style, "korvo-canvas");
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // The style context holds its own reference to the provider, so this one is given up whether or
  // not the sheet was loaded.
  g_object_unref(provider);
}

// A key of the window's accelerator group that runs `action` on the window.
template <void (*action)(GtkShellWindow&)>
void connect_key(GtkAccelGroup* keys, guint key, GdkModifierType modifiers, GtkShellWindow* window) {
  // `action` is a template argument, so the lambda captures nothing and can become the plain C
  // callback that GClosure needs. The window travels as a raw pointer, which stays valid because
  // self_ keeps the object alive while its widget exists.
  GClosure* closure =
      g_cclosure_new(G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) -> gboolean {
                       action(*static_cast<GtkShellWindow*>(data));
                       // TRUE marks the key as handled, so it goes no further.
                       return TRUE;
                     }),
                     window, nullptr);
  gtk_accel_group_connect(keys, key, modifiers, GTK_ACCEL_VISIBLE, closure);
}

// A menu entry that runs `action` on the window and shows the key that does the same.
template <void (*action)(GtkShellWindow&)>
GtkWidget* menu_entry(const char* label, guint key, GdkModifierType modifiers, GtkShellWindow* window) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  // GTK gives such an item an accelerator label as its child. Setting the key there only displays
  // it beside the text; install_keys makes the key work.
  if (auto* text = gtk_bin_get_child(GTK_BIN(item)); text && GTK_IS_ACCEL_LABEL(text)) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(text), key, modifiers);
  }
  g_signal_connect(item, "activate",
                   G_CALLBACK(+[](GtkMenuItem*, gpointer data) { action(*static_cast<GtkShellWindow*>(data)); }),
                   window);
  return item;
}

// The menu bar in the desktop theme's own colours: left transparent, it
// would show the window's canvas colour behind the theme's text colour
// (light text on the light canvas with a dark theme).
void paint_in_theme_colours(GtkWidget* bar) {
  GtkCssProvider* provider = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(provider, "menubar { background-color: @theme_bg_color; }", -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(provider);
}

GtkWidget* menu_of(const char* label, std::initializer_list<GtkWidget*> entries) {
  GtkWidget* menu = gtk_menu_new();
  for (GtkWidget* entry : entries) gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  return item;
}

}  // namespace

// The actions of keys and menu entries, on the UI thread.
struct WindowActions {
  // Ctrl+W, Ctrl+Q and both closing menu entries come through here, so each of them asks the page
  // first.
  static void close(GtkShellWindow& window) { window.ask_page_then_close(); }
  static void about(GtkShellWindow& window) {
    if (window.window_ && window.settings_.about)
      show_about_window(GTK_WINDOW(window.window_), *window.settings_.about);
  }
};

// Creates no widgets; build does that once the engine's context exists. The origin is read from
// settings_, not from the moved-from parameter, so settings_ must be declared before origin_ in
// the class. An address without an origin leaves origin_ empty, and build then installs no bridge.
GtkShellWindow::GtkShellWindow(std::shared_ptr<Core> core, WindowSettings settings)
    : core_(std::move(core)), settings_(std::move(settings)), origin_(web_origin(settings_.url).value_or("")) {}

// UI thread, after the shell has made core_->context, which the view needs. The order matters:
// scripts and signal handlers are in place before the first load, and the window's state is
// complete before anything is shown. on_destroy takes back what this sets up: the self-reference,
// the open flag, the window count and the web control.
void GtkShellWindow::build(bool debug) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, settings_.title.c_str());
  gtk_window_set_default_size(window, settings_.width, settings_.height);
  GdkGeometry hints{};
  hints.min_width = settings_.min_width;
  hints.min_height = settings_.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  place_window(window);
  if (settings_.maximized) gtk_window_maximize(window);
  gtk_window_set_focus_on_map(window, settings_.focus ? TRUE : FALSE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Has to happen before the page loads, because the bridge's scripts run at document start.
  // Without an origin they would have nothing to compare the page with, so there is no bridge
  // then.
  if (settings_.js_api && !origin_.empty()) install_bridge(content);
  if (!settings_.text_select) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new("* { -webkit-user-select: none; user-select: none; }",
                                                              WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
  }

  // The context and the content manager can be given to a WebKit view only at its construction,
  // hence g_object_new with properties.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core_->context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  GdkRGBA background{};
  // An empty colour, or one GDK cannot read, leaves the default backgrounds of both the view and
  // the window.
  if (!settings_.background.empty() && gdk_rgba_parse(&background, settings_.background.c_str())) {
    // Until the page paints, the view and the window behind it show this
    // instead of the engine's white or the toolkit's grey.
    webkit_web_view_set_background_color(view_, &background);
    paint_background(window_, settings_.background);
  }
  WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(web_settings, debug ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShellWindow::on_decide_policy), this);

  GtkAccelGroup* keys = gtk_accel_group_new();
  gtk_window_add_accel_group(window, keys);
  install_keys(keys);
  // The menu bar exists only for a window with about information, since its help menu names the
  // program. Otherwise the view fills the window alone.
  if (settings_.about) {
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), make_menu_bar(keys), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), column);
  } else {
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  }
  g_object_unref(keys);  // the window keeps it

  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShellWindow::on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkShellWindow::on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkShellWindow::on_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShellWindow::on_destroy), this);
  // The signal handlers hold `this` as a raw pointer; this reference keeps the object alive for
  // them even if all other owners let go. on_destroy breaks the cycle.
  self_ = shared_from_this();  // kept until the window is destroyed
  open_ = true;
  // The shell enters the main loop only if this count is above zero, and on_destroy ends the loop
  // when it returns to zero. With two windows it goes 2, 1, 0, and the second closing quits.
  ++core_->open_windows;
  {
    std::lock_guard lock(control_mutex_);
    control_ = std::make_shared<GtkWebControl>(this);
  }
  if (settings_.cookie) {
    set_cookie_then_load();
  } else {
    webkit_web_view_load_uri(view_, settings_.url.c_str());
  }
  // A hidden window gets its contents shown but not its top-level widget, so that present can
  // later bring up a complete window by showing just that widget.
  if (settings_.hidden) {
    gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window_)));
  } else {
    gtk_widget_show_all(window_);
  }
}

void GtkShellWindow::set_cookie_then_load() {
  GUri* address = g_uri_parse(settings_.url.c_str(), G_URI_FLAGS_NONE, nullptr);
  std::string host = address && g_uri_get_host(address) ? g_uri_get_host(address) : "";
  if (address) g_uri_unref(address);
  // The path "/" covers every address of the host, and the age -1 makes it a session cookie
  // without an expiry date.
  SoupCookie* cookie =
      soup_cookie_new(settings_.cookie->name.c_str(), settings_.cookie->value.c_str(), host.c_str(), "/", -1);
  // HttpOnly hides the cookie from the page's scripts; the strict same-site policy keeps it off
  // requests that start from other sites.
  soup_cookie_set_http_only(cookie, TRUE);
  soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_STRICT);
  WebKitCookieManager* cookies =
      webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(core_->context));
  // The first request must carry the cookie: the page loads once the store holds it.
  webkit_cookie_manager_add_cookie(
      cookies, cookie, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // The callback owns this heap copy of the weak pointer and frees it on every path. Being
        // weak, it does not keep a closed window alive; a window that closed while the store was
        // working is simply not loaded.
        std::unique_ptr<std::weak_ptr<GtkShellWindow>> weak(static_cast<std::weak_ptr<GtkShellWindow>*>(data));
        GErrorHolder error;
        if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error.error)) {
          // The page still loads, and the server's refusal shows why it is empty.
          std::cerr << "KORVO: loga sīkdatni neizdevās iestatīt: " << error.message() << std::endl;
        }
        auto self = weak->lock();
        if (self && self->view_) webkit_web_view_load_uri(self->view_, self->settings_.url.c_str());
      },
      new std::weak_ptr<GtkShellWindow>(weak_from_this()));
  soup_cookie_free(cookie);
}

void GtkShellWindow::place_window(GtkWindow* window) {
  // Both coordinates are needed; with only one of them the window is centred. With keep_on_screen,
  // x = 2500 and width = 1200 on a single 1920-pixel monitor, the probe is at 2600, so the window
  // is centred too.
  bool placed = settings_.x && settings_.y;
  if (placed && settings_.keep_on_screen && !on_some_monitor(*settings_.x, *settings_.y, settings_.width)) {
    placed = false;  // remembered from a monitor that is gone
  }
  if (placed) {
    gtk_window_move(window, *settings_.x, *settings_.y);
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
}

void GtkShellWindow::install_keys(GtkAccelGroup* keys) {
  connect_key<&WindowActions::close>(keys, GDK_KEY_w, GDK_CONTROL_MASK, this);
  connect_key<&WindowActions::close>(keys, GDK_KEY_q, GDK_CONTROL_MASK, this);
  if (settings_.about) connect_key<&WindowActions::about>(keys, GDK_KEY_F1, GdkModifierType(0), this);
}

GtkWidget* GtkShellWindow::make_menu_bar(GtkAccelGroup*) {
  // Needs settings_.about, whose program name labels the help entry; build calls this only when it
  // is set.
  GtkWidget* bar = gtk_menu_bar_new();
  paint_in_theme_colours(bar);
  gtk_menu_shell_append(
      GTK_MENU_SHELL(bar),
      menu_of("_Fails", {menu_entry<&WindowActions::close>("_Aizvērt logu", GDK_KEY_w, GDK_CONTROL_MASK, this),
                         gtk_separator_menu_item_new(),
                         menu_entry<&WindowActions::close>("_Iziet", GDK_KEY_q, GDK_CONTROL_MASK, this)}));
  std::string about = "_Par " + settings_.about->program;
  gtk_menu_shell_append(
      GTK_MENU_SHELL(bar),
      menu_of("_Palīdzība", {menu_entry<&WindowActions::about>(about.c_str(), GDK_KEY_F1, GdkModifierType(0), this)}));
  return bar;
}

WebKitWebView* GtkShellWindow::require_view() const {
  // For use on the UI thread, where on_destroy clears view_: the pointer given back cannot become
  // stale while the same step runs.
  if (!view_) throw ShellError(WINDOW_CLOSED);
  return view_;
}

Json GtkShellWindow::evaluate_js(const std::string& script) {
  // The caller blocks until on_evaluated settles the result on the UI thread. Called from the UI
  // thread itself, it would wait for an event that its own waiting holds up.
  core_->ui.require_worker("evaluate_js");
  auto pending = std::make_shared<Pending<Json>>();
  // Registered before the script starts, so that a window closing in the meantime can release the
  // waiting thread through abandon_all.
  awaited_.add(pending);
  core_->ui.run_and_wait([&] {
    WebKitWebView* view = require_view();
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, &GtkShellWindow::on_evaluated,
                                        new std::shared_ptr<Pending<Json>>(pending));
  });
  return pending->wait();
}

std::string GtkShellWindow::current_url() {
  core_->ui.require_worker("current_url");
  std::string url;
  core_->ui.run_and_wait([&] {
    const char* uri = webkit_web_view_get_uri(require_view());
    // A view that has not begun to load has no address; the caller gets empty text.
    url = uri ? uri : "";
  });
  return url;
}

// Closes without asking the page and without waiting: the step is posted, and does nothing if the
// window is gone by the time it runs. request_close is the variant that asks.
void GtkShellWindow::close() {
  std::weak_ptr<GtkShellWindow> weak = weak_from_this();
  core_->ui.post([weak] {
    auto self = weak.lock();
    if (!self || !self->window_) return;
    self->close_agreed_ = true;
    gtk_widget_destroy(self->window_);
  });
}

void GtkShellWindow::request_close() {
  std::weak_ptr<GtkShellWindow> weak = weak_from_this();
  core_->ui.post([weak] {
    if (auto self = weak.lock()) self->ask_page_then_close();
  });
}

void GtkShellWindow::close_for_termination(bool at_once) {
  // The shell passes every window it has created, including those already closed, which have no
  // widget any more.
  if (!window_) return;
  if (at_once) {
    close_agreed_ = true;
    gtk_widget_destroy(window_);
    return;
  }
  ask_page_then_close();
  // A page whose user said "stay" keeps the window; one that has not
  // answered (nobody at the screen while the session ends) does not.
  g_timeout_add_seconds(
      static_cast<guint>(TERMINATION_GRACE.count()),
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::weak_ptr<GtkShellWindow>> weak(static_cast<std::weak_ptr<GtkShellWindow>*>(data));
        auto self = weak->lock();
        // asking_page_ is cleared by on_close_answer, so if it is still set the question is open.
        // After a "stay" it is false and the window survives this timer; if the page agreed,
        // window_ is already null.
        if (self && self->window_ && self->asking_page_) {
          self->close_agreed_ = true;
          gtk_widget_destroy(self->window_);
        }
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<GtkShellWindow>(weak_from_this()));
}

// The common path of keys, menu, title-bar button, request_close and the first termination
// request. It ends in one of three ways: destroyed at once when there is nothing to ask, left to a
// question already running, or decided later by on_close_answer.
void GtkShellWindow::ask_page_then_close() {
  if (!window_) return;
  if (close_agreed_ || settings_.close_question.empty() || !view_) {
    close_agreed_ = true;
    gtk_widget_destroy(window_);
    return;
  }
  // One question at a time: a second Ctrl+W while the first is unanswered does not start another.
  if (asking_page_) {
    // The page is still answering (its question may be on screen): a page
    // that no longer responds lets the window close, one that does is shown.
    if (!webkit_web_view_get_is_web_process_responsive(view_)) {
      close_agreed_ = true;
      gtk_widget_destroy(window_);
    } else {
      gtk_window_present(GTK_WINDOW(window_));
    }
    return;
  }
  asking_page_ = true;
  // The question is the body of an async function, so it must use `return` to answer, and it may
  // await the user's choice first. The answer arrives in on_close_answer.
  webkit_web_view_call_async_javascript_function(
      view_, settings_.close_question.c_str(), static_cast<gssize>(settings_.close_question.size()), nullptr, nullptr,
      nullptr, nullptr, &GtkShellWindow::on_close_answer, new std::weak_ptr<GtkShellWindow>(weak_from_this()));
}

void GtkShellWindow::on_close_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::weak_ptr<GtkShellWindow>> weak(static_cast<std::weak_ptr<GtkShellWindow>*>(data));
  GErrorHolder error;
  // A script that failed gives a null value here. Thus false keeps the window, while true,
  // undefined, 0 and a thrown error all let it close.
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error.error);
  // Only a plain false keeps the window: a page that fails to answer must not hold it open.
  bool keep_open = value && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  auto self = weak->lock();
  // The window may have been destroyed while the page was thinking, by close or by the termination
  // timer.
  if (!self || !self->window_) return;
  // Cleared before the decision, so that a window that stays can be asked again at the next close.
  self->asking_page_ = false;
  if (keep_open) return;
  self->close_agreed_ = true;
  gtk_widget_destroy(self->window_);
}

void GtkShellWindow::present(const std::string& startup_id) {
  std::weak_ptr<GtkShellWindow> weak = weak_from_this();
  core_->ui.post([weak, startup_id] {
    auto self = weak.lock();
    if (!self || !self->window_) return;
    GtkWindow* window = GTK_WINDOW(self->window_);
    if (!startup_id.empty()) gtk_window_set_startup_id(window, startup_id.c_str());
    // Used as it is when the display is not X11 or the window has no surface yet.
    guint32 moment = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // A real time stamp, so the window manager lets the window take the focus.
    GdkWindow* surface = gtk_widget_get_window(self->window_);
    if (surface && GDK_IS_X11_WINDOW(surface)) moment = gdk_x11_get_server_time(surface);
#endif
    gtk_window_present_with_time(window, moment);
  });
}

std::optional<WindowGeometry> GtkShellWindow::geometry() const {
  std::lock_guard lock(geometry_mutex_);
  return geometry_;
}

// Keeps the place and size that the window has when it is neither maximized, full-screen,
// minimized nor tiled, together with the current maximized flag. The lock is for geometry, which
// may read from another thread.
void GtkShellWindow::remember_geometry() {
  GdkWindow* surface = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!surface) return;
  GdkWindowState state = gdk_window_get_state(surface);
  bool maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  bool normal =
      !maximized && (state & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_TILED)) == 0;
  std::lock_guard lock(geometry_mutex_);
  // The first call starts from the settings, so a window that opens maximized still has a normal
  // size to go back to: 1200 by 800 opened maximized is remembered as 1200 by 800 with maximized
  // true.
  if (!geometry_) {
    geometry_ =
        WindowGeometry{settings_.x.value_or(0), settings_.y.value_or(0), settings_.width, settings_.height, maximized};
  }
  geometry_->maximized = maximized;
  // A window of 1000 by 700 maximized to 1920 by 1080 changes only the flag; its normal place and
  // size stay.
  if (normal) {
    gtk_window_get_position(GTK_WINDOW(window_), &geometry_->x, &geometry_->y);
    gtk_window_get_size(GTK_WINDOW(window_), &geometry_->width, &geometry_->height);
  }
}

std::optional<fs::path> GtkShellWindow::save_file_dialog(const std::string& suggested_name,
                                                         const std::vector<std::string>& file_types,
                                                         const FinalPath& final_path) {
  core_->ui.require_worker("save_file_dialog");
  auto pending = std::make_shared<Pending<std::optional<fs::path>>>();
  awaited_.add(pending);
  core_->ui.run_and_wait([&] {
    if (!window_) throw ShellError(WINDOW_CLOSED);
    // The callback shares ownership of `pending`, so it can deliver the choice after this step has
    // returned. The worker waits outside the step, leaving the UI thread free to serve the dialog.
    show_save_dialog(GTK_WINDOW(window_), suggested_name, file_types, final_path,
                     [pending](std::optional<fs::path> chosen) { pending->resolve(std::move(chosen)); });
  });
  return pending->wait();
}

void GtkShellWindow::run_on_ui_thread(const std::function<void()>& step) { core_->ui.run_and_wait(step); }

// Null before build and after the window is destroyed. A caller may keep the control longer than
// the window lives; on_destroy detaches it from the window first.
std::shared_ptr<WebControl> GtkShellWindow::web_control() {
  std::lock_guard lock(control_mutex_);
  return control_;
}

void GtkShellWindow::install_bridge(WebKitUserContentManager* content) {
  // The signal's detail is the handler's name, so only messages of this channel arrive. It is
  // connected before the handler is registered, so that no message can come in between.
  std::string signal = std::string("script-message-with-reply-received::") + BRIDGE_CHANNEL;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkShellWindow::on_bridge_message), this);
  // The handler lives in a script world of its own, where only the channel
  // script of the top frame runs: the page's scripts and its frames never see it.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, BRIDGE_CHANNEL, BRIDGE_WORLD);
  // WebKit's URL patterns name no port: the scripts themselves check the whole origin.
  std::string pattern = origin_.substr(0, origin_.rfind(':')) + "/*";
  const char* allowed[] = {pattern.c_str(), nullptr};
  std::string channel_source = bridge_channel_script(origin_);
  WebKitUserScript* channel =
      webkit_user_script_new_for_world(channel_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD, allowed, nullptr);
  webkit_user_content_manager_add_script(content, channel);
  webkit_user_script_unref(channel);
  // These names become the page's functions. answer_bridge_call still compares each call with the
  // list, because a message is just data from the page.
  std::string page_source = bridge_script(settings_.js_api->operation_names(), origin_);
  WebKitUserScript* page = webkit_user_script_new(page_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_script_unref(page);
}

// UI thread: one call from the page. Only the page of the window's own
// origin is answered; the call itself runs on a worker thread.
void GtkShellWindow::answer_bridge_call(JSCValue* message, WebKitScriptMessageReply* reply) {
  // The address is read at each call, since the view may have moved to another page after the
  // scripts were injected.
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  if (!uri || !same_origin(uri, origin_)) {
    webkit_script_message_reply_return_error_message(reply, FOREIGN_PAGE);
    return;
  }
  std::string operation;
  Json arguments = Json::array();
  try {
    // Expected is {"operation": "name", "arguments": [...]}. A value without a JSON form becomes
    // null and is refused as a malformed call; missing arguments, or ones that are not a list,
    // become an empty list.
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

  // The answer comes after this handler has returned, so the reply and the script context each get
  // a reference of their own. The posted step below releases both.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(message);
  g_object_ref(context);
  std::shared_ptr<ScriptBridge> bridge = settings_.js_api;
  std::shared_ptr<Core> core = core_;
  // The worker captures the bridge and the core but not the window, so the window may close while
  // the operation runs. The result travels as JSON text, and the script value is made from it back
  // on the UI thread.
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
gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // FALSE leaves other decisions, such as those about responses, to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view address(uri ? uri : "");
  bool own_page = same_origin(address, self->origin_) || address == "about:blank" || address == "about:srcdoc";
  // The window's own address is let through only as a navigation. When it asks for a new window,
  // as a link with target="_blank" does, it goes on to the refusal below and, if the user clicked
  // it, opens in the browser.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_page) return FALSE;
  webkit_policy_decision_ignore(decision);
  // Without a user's click or key press the address is just refused, so a script cannot open the
  // browser by itself.
  if (is_external_address(uri) && webkit_navigation_action_is_user_gesture(action)) {
    GErrorHolder error;
    g_app_info_launch_default_for_uri(uri, nullptr, &error.error);
  }
  return TRUE;
}

gboolean GtkShellWindow::on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                                           WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<GtkShellWindow*>(data)->answer_bridge_call(message, reply);
  // TRUE tells WebKit that the reply is taken care of, even when it is sent later.
  return TRUE;
}

void GtkShellWindow::on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Pending<Json>>> pending(static_cast<std::shared_ptr<Pending<Json>>*>(data));
  GErrorHolder error;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error.error);
  // Each branch settles the result, because evaluate_js is blocked on it; an answer that cannot be
  // parsed is therefore passed on as a rejection. A script that gives undefined has no JSON text
  // and yields null.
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

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // The window is destroyed by the question's answer, not by GTK.
  static_cast<GtkShellWindow*>(data)->ask_page_then_close();
  return TRUE;
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  // GTK takes the new size only after this handler: read it once idle.
  auto* self = static_cast<GtkShellWindow*>(data);
  // Dragging or resizing sends many of these events; while one reading is queued the others add
  // none.
  if (self->geometry_pending_) return FALSE;
  self->geometry_pending_ = true;
  g_idle_add(
      [](gpointer weak_data) -> gboolean {
        std::unique_ptr<std::weak_ptr<GtkShellWindow>> weak(static_cast<std::weak_ptr<GtkShellWindow>*>(weak_data));
        if (auto window = weak->lock()) {
          window->geometry_pending_ = false;
          window->remember_geometry();
        }
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<GtkShellWindow>(self->weak_from_this()));
  // FALSE lets GTK go on with its own handling of the event, which takes over the new size.
  return FALSE;
}

gboolean GtkShellWindow::on_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
  static_cast<GtkShellWindow*>(data)->remember_geometry();
  return FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // self_ may be the last reference. Moving it to a local keeps the object alive until this
  // handler ends, as the lines below still use it.
  std::shared_ptr<GtkShellWindow> keep = std::move(self->self_);
  // Cleared first, so that posted steps, timers and late script answers find the window closed and
  // leave the destroyed widgets alone.
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->open_ = false;
  {
    std::lock_guard lock(self->control_mutex_);
    // Detached under the lock and before release, because other threads may hold the control and
    // it refers to this window.
    if (self->control_) static_cast<GtkWebControl*>(self->control_.get())->detach();
    self->control_.reset();
  }
  // Releases threads still waiting in evaluate_js or save_file_dialog, whose answers can no longer
  // come.
  self->awaited_.abandon_all(WINDOW_CLOSED);
  if (--self->core_->open_windows == 0) gtk_main_quit();
}

}  // namespace korvo::desktop::gtk
