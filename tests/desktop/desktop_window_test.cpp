// The GTK window shell with a real WebKit page in this process: the page's
// side of the bridge (window.korvoDesktop, its promises and its ready
// event), a real PDF print checked with pdfinfo, the real save dialog driven
// with xdotool, the window kept on its own origin, and the shell's thread
// rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "korvo/desktop/bridge/desktop_api.hpp"
#include "korvo/desktop/window_shell/web_origin.hpp"
#include "korvo/desktop/window_shell/window_shell.hpp"
#include "korvo/server/routes/routes.hpp"
#include "tests/desktop/korvo_process.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::testing {
namespace {

namespace fs = std::filesystem;
using desktop::Window;
using namespace std::chrono_literals;

const char* const BRIDGE_PAGE = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Tilts</title>
<script>
  window.readyEvents = 0;
  window.addEventListener('korvo-desktop-ready', function () { window.readyEvents += 1; });
  window.call = function (name, args) {
    window.answer = null;
    window.korvoDesktop.api[name].apply(null, args).then(
      function (value) { window.answer = { value: value }; },
      function (failure) { window.answer = { rejected: String(failure && failure.message) }; });
    return true;
  };
</script></head>
<body><h1>Darba lapa</h1><p>Rīga, Brīvības iela 1 — 12,50 €</p></body></html>
)HTML";

// Serves the test page at "/bridge-page" and everything else by the route table.
class PageServer {
 public:
  explicit PageServer(const ServiceConfig& config)
      : routes_(route_table(config)),
        server_("127.0.0.1", 0, [this](http::H& h) { serve(h); }),
        thread_([this] { server_.serve_forever(); }) {}
  ~PageServer() {
    server_.shutdown();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.port()) + path; }
  int requests() const { return requests_.load(); }

 private:
  void serve(http::H& h) {
    ++requests_;
    if (h.path() == "/bridge-page") {
      h.send_bytes(BRIDGE_PAGE, "text/html; charset=utf-8");
    } else {
      http::dispatch(h, routes_);
    }
  }

  std::atomic<int> requests_{0};
  std::vector<http::Route> routes_;
  http::ThreadedServer server_;
  std::thread thread_;
};

// The real window, but its save dialog answers from the test.
class AnsweringWindow : public Window {
 public:
  AnsweringWindow(std::shared_ptr<Window> real, std::optional<fs::path> answer)
      : real_(std::move(real)), answer_(std::move(answer)) {}
  const desktop::WindowSettings& settings() const override { return real_->settings(); }
  desktop::Json evaluate_js(const std::string& script) override { return real_->evaluate_js(script); }
  std::string current_url() override { return real_->current_url(); }
  void close() override { real_->close(); }
  void request_close() override { real_->request_close(); }
  void present(const std::string& startup_id) override { real_->present(startup_id); }
  std::optional<desktop::WindowGeometry> geometry() const override { return real_->geometry(); }
  std::optional<fs::path> save_file_dialog(const std::string& suggested, const std::vector<std::string>&,
                                           const desktop::FinalPath& final_path) override {
    suggested_ = suggested;
    if (answer_ && final_path) return final_path(*answer_);
    return answer_;
  }
  void run_on_ui_thread(const std::function<void()>& step) override { real_->run_on_ui_thread(step); }
  std::shared_ptr<desktop::WebControl> web_control() override { return real_->web_control(); }
  std::string suggested() const { return suggested_; }

 private:
  std::shared_ptr<Window> real_;
  std::optional<fs::path> answer_;
  std::string suggested_;
};

// The page's objects come back with their members in the engine's order:
// compare them as unordered JSON.
nlohmann::json unordered(const desktop::Json& value) { return nlohmann::json::parse(json::dump_compact(value)); }

// Evaluates `script` until it gives true; false after `limit`.
bool wait_for(Window& window, const std::string& script, std::chrono::seconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (window.evaluate_js(script) == desktop::Json(true)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Calls a bridge operation from the page and gives what its promise settled to.
desktop::Json call_from_page(Window& window, const std::string& operation, const desktop::Json& arguments,
                             const std::function<void()>& meanwhile = {}) {
  window.evaluate_js("window.call(" + json::dump_compact(operation) + ", " + json::dump_compact(arguments) + ")");
  if (meanwhile) meanwhile();
  if (!wait_for(window, "window.answer !== null", 60s)) return desktop::Json("no answer");
  return window.evaluate_js("window.answer");
}

// A window on the test page, the shell started with `routine` as its
// background; gives after the window has closed.
struct WindowFixture : ::testing::Test {
  TestService service;  // the data directory with a prepared database
  PageServer pages{service.config()};
  std::unique_ptr<desktop::WindowShell> shell = desktop::make_platform_shell();
  std::shared_ptr<desktop::DesktopAPI> bridge =
      std::make_shared<desktop::DesktopAPI>(desktop::http_service(service.config()), *shell);
  std::shared_ptr<Window> window;
  TempDir folder;

  void open(const std::string& path = "/bridge-page") {
    desktop::WindowSettings settings;
    settings.title = "KORVO";
    settings.url = pages.url(path);
    settings.width = 900;
    settings.height = 700;
    settings.text_select = true;
    settings.js_api = bridge;
    window = shell->create_window(settings);
  }

  void run(const std::function<void()>& routine) {
    desktop::LoopSettings loop;
    loop.background = [this, routine] {
      try {
        if (!wait_for(*window, "document.readyState === 'complete' && window.readyEvents === 1")) {
          ADD_FAILURE() << "the page did not load with its bridge: "
                        << json::dump_api(window->evaluate_js(
                               "[document.readyState, window.readyEvents, typeof window.korvoDesktop, "
                               "location.href]"));
        } else {
          routine();
        }
      } catch (const std::exception& failure) {
        ADD_FAILURE() << "background failed: " << failure.what();
      }
      window->close();
    };
    shell->start(loop);
  }
};

TEST_F(WindowFixture, PageSavesARealPdfAndExportsThroughTheBridge) {
  open();
  auto pdf_dialog = std::make_shared<AnsweringWindow>(window, folder.path() / "darbs");
  auto export_dialog = std::make_shared<AnsweringWindow>(window, folder.path() / "eksports");
  bridge->set_window(pdf_dialog);
  desktop::Json pdf, exported, surface;
  run([&] {
    surface = window->evaluate_js("[typeof window.korvoDesktop, Object.keys(window.korvoDesktop.api).sort()]");
    pdf = call_from_page(*window, "save_pdf", desktop::Json::array({"KV-AB12CD-2025-00007"}));
    bridge->set_window(export_dialog);
    exported = call_from_page(*window, "export_data", desktop::Json::array());
  });
  EXPECT_EQ(pdf_dialog->suggested(), "KV-AB12CD-2025-00007.pdf");

  EXPECT_EQ(surface, desktop::Json::parse(R"(["object", ["export_data", "save_pdf"]])"));
  EXPECT_EQ(unordered(pdf), unordered({{"value", {{"ok", true}, {"name", "darbs.pdf"}}}}));
  Finished info = run_program("/usr/bin/pdfinfo", {(folder.path() / "darbs.pdf").string()}, {}, 30s);
  EXPECT_EQ(info.exit_status, 0) << info.output;
  EXPECT_NE(info.output.find("Pages:"), std::string::npos) << info.output;

  EXPECT_EQ(unordered(exported), unordered({{"value", {{"ok", true}, {"name", "eksports.json"}}}}));
  std::ifstream in(folder.path() / "eksports.json");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(json::parse(text.str())["app"], "KORVO");
}

TEST_F(WindowFixture, FailedBridgeCallRejectsThePromiseWithItsMessage) {
  open();
  auto answering = std::make_shared<AnsweringWindow>(window, folder.path() / "nav-mapes" / "dati.json");
  bridge->set_window(answering);
  desktop::Json exported;
  run([&] { exported = call_from_page(*window, "export_data", desktop::Json::array()); });
  ASSERT_TRUE(exported.contains("rejected")) << exported;
  EXPECT_NE(exported["rejected"].get<std::string>().find("nav-mapes"), std::string::npos) << exported;
  EXPECT_FALSE(fs::exists(folder.path() / "nav-mapes"));
}

// The real GTK save dialog, typed into with xdotool (this test runs alone,
// as it sends keys to the display).
TEST_F(WindowFixture, RealSaveDialogSavesToTheTypedPathOrCancels) {
  open();
  bridge->set_window(window);
  fs::path chosen = folder.path() / "ievadits";
  auto type_into_dialog = [](const std::string& keys) {
    return [keys] {
      std::string find = "xdotool search --sync --onlyvisible --name 'Saglabāt failu' | head -n 1";
      std::string id;
      for (int attempt = 0; attempt < 100 && id.empty(); ++attempt) {
        Finished found = run_program("/bin/sh", {"-c", find}, {}, 10s);
        id = found.output.substr(0, found.output.find('\n'));
        if (id.empty()) std::this_thread::sleep_for(100ms);
      }
      std::this_thread::sleep_for(300ms);
      run_program("/bin/sh", {"-c", "xdotool windowfocus --sync " + id + " && " + keys}, {}, 30s);
    };
  };
  desktop::Json saved, cancelled;
  run([&] {
    saved = call_from_page(*window, "export_data", desktop::Json::array(),
                           type_into_dialog("xdotool key --delay 50 ctrl+a && xdotool type --delay 20 '" +
                                            chosen.string() + "' && xdotool key --delay 100 Return"));
    cancelled = call_from_page(*window, "save_pdf", desktop::Json::array({"KV-1"}),
                               type_into_dialog("xdotool key --delay 100 Escape"));
  });
  EXPECT_EQ(unordered(saved), unordered({{"value", {{"ok", true}, {"name", "ievadits.json"}}}}));
  EXPECT_TRUE(fs::exists(folder.path() / "ievadits.json"));
  EXPECT_EQ(unordered(cancelled), unordered({{"value", {{"cancelled", true}}}}));
}

TEST_F(WindowFixture, WindowStaysOnItsOrigin) {
  PageServer foreign{service.config()};
  open();
  std::string own_url = pages.url("/bridge-page");
  std::string after_navigation, after_frame;
  run([&] {
    window->evaluate_js("location.href = " + json::dump_compact(foreign.url("/bridge-page")) + "; true");
    std::this_thread::sleep_for(1s);
    after_navigation = window->current_url();
    window->evaluate_js("var f = document.createElement('iframe'); f.src = " +
                        json::dump_compact(foreign.url("/bridge-page")) + "; document.body.appendChild(f); true");
    std::this_thread::sleep_for(1s);
    after_frame = window->current_url();
  });
  EXPECT_EQ(after_navigation, own_url);
  EXPECT_EQ(after_frame, own_url);
  EXPECT_EQ(foreign.requests(), 0);
}

TEST_F(WindowFixture, ShellKeepsItsThreadRules) {
  open();
  bool refused_on_ui_thread = false;
  std::string script_error;
  desktop::Json values;
  bool closed_refused = false;
  run([&] {
    values = window->evaluate_js("[1 + 1, 'Rēķins', 0.5, null, {a: true}]");
    try {
      window->evaluate_js("no_such_function()");
    } catch (const desktop::ScriptError& failure) {
      script_error = failure.what();
    }
    window->run_on_ui_thread([&] {
      try {
        window->run_on_ui_thread([] {});
      } catch (const std::logic_error&) {
        refused_on_ui_thread = true;
      }
    });
    window->close();
    for (int attempt = 0; attempt < 100 && !closed_refused; ++attempt) {
      try {
        window->current_url();
        std::this_thread::sleep_for(20ms);
      } catch (const desktop::ShellError&) {
        closed_refused = true;
      }
    }
  });
  EXPECT_EQ(values, desktop::Json::parse(R"([2, "Rēķins", 0.5, null, {"a": true}])"));
  EXPECT_NE(script_error.find("no_such_function"), std::string::npos) << script_error;
  EXPECT_TRUE(refused_on_ui_thread);
  EXPECT_TRUE(closed_refused);
  EXPECT_TRUE(shell->windows().empty());
}

TEST(DesktopWebOrigin, OriginsOfAddresses) {
  struct Row {
    std::string url;
    std::optional<std::string> origin;
  };
  const std::vector<Row> rows = {
      {"http://127.0.0.1:8765/", "http://127.0.0.1:8765"},
      {"http://127.0.0.1:8765", "http://127.0.0.1:8765"},
      {"HTTP://LocalHost/a?b#c", "http://localhost:80"},
      {"https://example.com/x", "https://example.com:443"},
      {"http://127.0.0.1:08765/", "http://127.0.0.1:8765"},
      {"http://127.0.0.1:8765@evil.example/", std::nullopt},
      {"http://127.0.0.1:8765.evil.example/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"about:blank", std::nullopt},
      {"data:text/html,<b>x</b>", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(desktop::web_origin(row.url), row.origin);
  }
  EXPECT_TRUE(desktop::same_origin("http://127.0.0.1:8765/api", "http://127.0.0.1:8765"));
  EXPECT_FALSE(desktop::same_origin("http://127.0.0.1:8766/", "http://127.0.0.1:8765"));
}

}  // namespace
}  // namespace korvo::testing
