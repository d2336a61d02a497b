// The release self-check's start-up step, its window-shell wrapper and its tests.
#include "korvo/desktop/self_check/release_smoke.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common_core/core/error.hpp"
#include "common_core/platform/files.hpp"
#include "korvo/desktop/bridge/desktop_api.hpp"
#include "korvo/desktop/launcher/run_secret.hpp"
#include "korvo/desktop/launcher/startup_log.hpp"
#include "korvo/desktop/net/http_get.hpp"
#include "korvo/server/api/qr/qr_api.hpp"

namespace korvo::desktop {

// The kinds of failure the tests name in the result file.
class SelfCheckFailure : public std::runtime_error {
 public:
  explicit SelfCheckFailure(const std::string& message) : std::runtime_error(message) {}
};

class TimeoutError : public std::runtime_error {
 public:
  explicit TimeoutError(const std::string& message) : std::runtime_error(message) {}
};

namespace {

namespace fs = std::filesystem;

std::string required_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw internal_error(std::string(name) + " nav norādīts, bet --release-smoke to prasa.");
  return value;
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
  auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end() && path_at != path.end();
}

// The launcher's shell as the self-check changes it: the window is shown
// off-screen without focus, and the loop runs check_window.
class SelfCheckShell : public WindowShell {
 public:
  SelfCheckShell(std::unique_ptr<WindowShell> inner, SelfCheckPlan plan)
      : inner_(std::move(inner)), plan_(std::move(plan)) {}

  std::shared_ptr<Window> create_window(const WindowSettings& given) override {
    // The database "as the service holds it": from the service the window's bridge was made with.
    if (auto bridge = std::dynamic_pointer_cast<DesktopAPI>(given.js_api)) plan_.database = bridge->service().database;
    // The service asks for the window's cookie: the check's own request carries it too.
    if (given.cookie) plan_.cookie = cookie_header(*given.cookie);
    WindowSettings settings = given;
    settings.hidden = false;
    settings.x = -10000;
    settings.y = -10000;
    settings.width = 900;
    settings.height = 700;
    settings.focus = false;
    return inner_->create_window(settings);
  }

  void start(const LoopSettings& given) override {
    LoopSettings loop = given;
    loop.engine = inner_->native_engine();
    loop.storage_path = plan_.profile / "webview-cache";
    loop.background = [this] { run_checks(); };
    inner_->start(loop);
    if (!written_) throw internal_error("Pašpārbaudes rezultātu neizdevās ierakstīt: " + write_failure_);
  }

  std::vector<std::shared_ptr<Window>> windows() override { return inner_->windows(); }
  WebEngine native_engine() const override { return inner_->native_engine(); }
  void set_app_user_model_id(const std::string& id) override { inner_->set_app_user_model_id(id); }
  fs::path per_user_data_base() const override { return inner_->per_user_data_base(); }
  fs::path save_folder() const override { return inner_->save_folder(); }
  std::optional<std::size_t> show_message(const MessageDialog& message) override {
    return inner_->show_message(message);
  }

 private:
  void run_checks() {
    Json result;
    try {
      result = check_window(*inner_, plan_);
    } catch (...) {
      result = Json{{"ok", false}, {"product", "korvo"}, {"error", describe_failure(std::current_exception())}};
    }
    try {
      platform::replace_file_atomically(plan_.result, self_check_text(result), ".izaro-smoke-");
      written_ = true;
    } catch (const std::exception& failure) {
      write_failure_ = failure.what();
    }
    for (auto& window : inner_->windows()) window->close();
  }

  std::unique_ptr<WindowShell> inner_;
  SelfCheckPlan plan_;
  std::atomic<bool> written_{false};
  std::string write_failure_;
};

// Evaluates `condition` in the page until it gives true; a TimeoutError
// "<failure>; last_error=..." once `deadline` has passed.
void wait_in_page(Window& window, const std::string& condition, std::chrono::steady_clock::time_point deadline,
                  const std::string& failure) {
  std::string last_error = "none";
  while (true) {
    try {
      if (window.evaluate_js(condition) == Json(true)) return;
    } catch (...) {
      last_error = describe_failure(std::current_exception());
    }
    if (std::chrono::steady_clock::now() >= deadline) throw TimeoutError(failure + "; last_error=" + last_error);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The page has loaded with the server's footer, and the page's own script
// has started and received its first data (the mark app.js sets): a page
// whose script is broken fails here even though the server's parts arrived.
void wait_for_page(Window& window, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  wait_in_page(window, "document.readyState === 'complete' && document.querySelector('.app-footer') !== null", deadline,
               "WebView2 UI did not load");
  wait_in_page(window, "document.documentElement.dataset.loaded === 'true'", deadline,
               "the page's script did not start or did not receive its data");
}

}  // namespace

std::unique_ptr<WindowShell> release_smoke_startup(std::unique_ptr<WindowShell> shell,
                                                   const std::vector<std::string>& arguments,
                                                   std::chrono::milliseconds page_wait) {
  if (::setenv("IZARO_DESKTOP", "1", 1) != 0) throw internal_error("IZARO_DESKTOP neizdevās iestatīt.");
  if (std::find(arguments.begin(), arguments.end(), "--release-smoke") == arguments.end()) return shell;

  SelfCheckPlan plan;
  plan.profile = fs::weakly_canonical(fs::absolute(required_environment("IZARO_SMOKE_PROFILE")));
  // A folder that does not exist yet keeps a trailing separator ("profile/"
  // ends in an empty name), which no path below it would match.
  if (!plan.profile.has_filename()) plan.profile = plan.profile.parent_path();
  plan.result = fs::absolute(required_environment("IZARO_SMOKE_RESULT"));
  plan.page_wait = page_wait;
  if (::setenv("LOCALAPPDATA", plan.profile.c_str(), 1) != 0) throw internal_error("LOCALAPPDATA neizdevās iestatīt.");
  return std::make_unique<SelfCheckShell>(std::move(shell), std::move(plan));
}

Json check_window(WindowShell& shell, const SelfCheckPlan& plan) {
  Json result{{"ok", false}, {"product", "korvo"}};
  try {
    auto open = shell.windows();
    if (open.empty()) throw SelfCheckFailure("no window is open");
    Window& window = *open.front();

    wait_for_page(window, plan.page_wait);

    std::string base = window.current_url();
    while (!base.empty() && base.back() == '/') base.pop_back();
    HttpAnswer bootstrap = http_get(base + "/api/bootstrap", std::chrono::seconds(10), plan.cookie);
    if (bootstrap.status >= 400) {
      throw SelfCheckFailure("GET /api/bootstrap answered " + std::to_string(bootstrap.status));
    }
    json::parse(bootstrap.body);

    Json footer = window.evaluate_js("document.querySelector('.app-footer').textContent");

    std::string database = plan.database.string();
    fs::path resolved = fs::weakly_canonical(fs::absolute(database));
    if (!lies_inside(resolved, plan.profile)) {
      throw SelfCheckFailure("database " + resolved.string() + " is not inside the profile " + plan.profile.string());
    }

    if (api::qr_svg_for_text("KV1:release-smoke").find("<svg") == std::string::npos) {
      throw SelfCheckFailure("qr_svg_for_text gave no <svg");
    }

    result["ok"] = true;
    result["webview2"] = true;
    result["database"] = database;
    result["footer"] = footer.is_string() ? footer : Json(footer.is_null() ? "" : json::dump_api(footer));
  } catch (...) {
    result["error"] = describe_failure(std::current_exception());
  }
  return result;
}

std::string self_check_text(const Json& result) { return json::dump_indented(result); }

}  // namespace korvo::desktop
