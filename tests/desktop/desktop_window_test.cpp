// The GTK window shell with a real WebKit page in this process: the page's
// side of the bridge (window.korvoDesktop, its promises and its ready
// event), a real PDF print checked with pdfinfo, the real save dialog driven
// with xdotool, the window kept on its own origin, and the shell's thread
// rules.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

#include "common_core/visual/assets.hpp"
#include "korvo/desktop/bridge/desktop_api.hpp"
#include "korvo/desktop/bridge/print_layout.hpp"
#include "korvo/desktop/launcher/launcher.hpp"
#include "korvo/desktop/pdf/pdf_fonts.hpp"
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

// The page and its script (a file of its own: the server's answers allow
// no inline scripts).
const char* const BRIDGE_PAGE = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Tilts</title>
<script src="/bridge-page.js"></script></head>
<body><h1>Darba lapa</h1><p>Rīga, Brīvības iela 1 — 12,50 €</p></body></html>
)HTML";

const char* const BRIDGE_PAGE_SCRIPT = R"JS(
  window.readyEvents = 0;
  window.addEventListener('korvo-desktop-ready', function () { window.readyEvents += 1; });
  window.call = function (name, args) {
    window.answer = null;
    window.korvoDesktop.api[name].apply(null, args).then(
      function (value) { window.answer = { value: value }; },
      function (failure) { window.answer = { rejected: String(failure && failure.message) }; });
    return true;
  };
)JS";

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
    } else if (h.path() == "/bridge-page.js") {
      h.send_bytes(BRIDGE_PAGE_SCRIPT, "text/javascript; charset=utf-8");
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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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

  void open(const std::string& path = "/bridge-page",
            const std::function<void(desktop::WindowSettings&)>& adjust = {}) {
    desktop::WindowSettings settings;
    settings.title = "KORVO";
    settings.url = pages.url(path);
    settings.width = 900;
    settings.height = 700;
    settings.text_select = true;
    settings.js_api = bridge;
    if (adjust) adjust(settings);
    window = shell->create_window(settings);
  }

  void run(const std::function<void()>& routine,
           const std::string& ready = "document.readyState === 'complete' && window.readyEvents === 1",
           const std::filesystem::path& icon = {}) {
    desktop::LoopSettings loop;
    loop.icon = icon;
    loop.background = [this, routine, ready] {
      try {
        if (!wait_for(*window, ready)) {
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
      std::string find = "xdotool search --sync --onlyvisible --name 'Saglabāt failu' 2>/dev/null | head -n 1";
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

// The X window whose title is `title`, found with xdotool: its id, or empty.
std::string x_window(const std::string& title) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Finished found = run_program(
        "/bin/sh", {"-c", "xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1"}, {}, 10s);
    std::string id = found.output.substr(0, found.output.find('\n'));
    if (!id.empty()) return id;
    std::this_thread::sleep_for(100ms);
  }
  return "";
}

// A title no other test's window has on the shared display.
std::string own_title(const std::string& name) { return "KORVO " + name + " " + std::to_string(::getpid()); }

// Waits (up to 10 s) until no window titled `title` shows.
bool gone(const std::string& title) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  std::string search = "xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1";
  while (!run_program("/bin/sh", {"-c", search}, {}, 10s).output.empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// Sends keys to the window titled `title`.
void keys_to(const std::string& title, const std::string& keys) {
  std::string id = x_window(title);
  ASSERT_FALSE(id.empty()) << title;
  run_program("/bin/sh", {"-c", "xdotool windowfocus --sync " + id + " && xdotool key --delay 100 " + keys}, {}, 30s);
}

// A name typed without its extension names an existing "<name>.pdf": the
// dialog asks about that file; "no" goes back to the choice, "replace"
// saves over it.
TEST_F(WindowFixture, RealSaveDialogAsksBeforeReplacingTheFinalName) {
  open();
  bridge->set_window(window);
  fs::path existing = folder.path() / "darbs.pdf";
  std::ofstream(existing, std::ios::binary) << "earlier";
  auto in_window = [](const std::string& title, const std::string& keys) {
    std::string id = x_window(title);
    std::this_thread::sleep_for(300ms);  // the dialog takes its keys once it has settled
    run_program("/bin/sh", {"-c", "xdotool windowfocus --sync " + id + " && " + keys}, {}, 30s);
    return !id.empty();
  };
  desktop::Json saved;
  bool asked = false, back_to_choice = false, asked_again = false;
  std::string while_asking;
  run([&] {
    saved = call_from_page(*window, "save_pdf", desktop::Json::array({"KV-1"}), [&] {
      in_window("Saglabāt failu", "xdotool key --delay 50 ctrl+a && xdotool type --delay 20 '" +
                                      (folder.path() / "darbs").string() + "' && xdotool key --delay 100 Return");
      asked = in_window("Aizstāt failu[?]", "xdotool key --delay 100 Escape");
      // The question taken and the chooser still open: the save has been
      // given no name, so whatever the file holds now is what "no" left.
      back_to_choice = gone("Aizstāt failu[?]") && !x_window("Saglabāt failu").empty();
      while_asking = read_file(existing);
      in_window("Saglabāt failu", "xdotool key --delay 100 Return");
      asked_again = in_window("Aizstāt failu[?]", "xdotool key --delay 100 Tab Return");
    });
  });
  EXPECT_TRUE(asked);
  EXPECT_TRUE(back_to_choice);
  EXPECT_TRUE(asked_again);
  EXPECT_EQ(while_asking, "earlier");  // "no" wrote nothing
  EXPECT_EQ(unordered(saved), unordered({{"value", {{"ok", true}, {"name", "darbs.pdf"}}}}));
  EXPECT_EQ(read_file(existing).substr(0, 5), "%PDF-");
  EXPECT_FALSE(fs::exists(folder.path() / "darbs"));
}

// The icon sizes in the _NET_WM_ICON property as `xprop 32c` prints it:
// "NAME(CARDINAL) = w, h, <w*h pixels>, w, h, ...".
std::vector<std::pair<long, long>> icon_sizes(const std::string& printed) {
  std::vector<long> numbers;
  auto at = printed.find('=');
  std::stringstream rest(at == std::string::npos ? "" : printed.substr(at + 1));
  std::string item;
  while (std::getline(rest, item, ',')) numbers.push_back(std::atol(item.c_str()));
  std::vector<std::pair<long, long>> sizes;
  for (std::size_t i = 0; i + 1 < numbers.size() && numbers[i] > 0 && numbers[i + 1] > 0;
       i += 2 + static_cast<std::size_t>(numbers[i] * numbers[i + 1])) {
    sizes.emplace_back(numbers[i], numbers[i + 1]);
  }
  return sizes;
}

// The window shows the program's icon: the desktop gets it as _NET_WM_ICON.
TEST_F(WindowFixture, WindowHasTheProgramIcon) {
  std::string title = own_title("ikona");
  open("/bridge-page", [&](desktop::WindowSettings& settings) { settings.title = title; });
  std::string icon_property;
  run(
      [&] {
        std::string id = x_window(title);
        icon_property = run_program("/usr/bin/xprop", {"-id", id, "32c", "_NET_WM_ICON"}, {}, 10s).output;
      },
      "document.readyState === 'complete' && window.readyEvents === 1",
      visual::ASSETS / "brand" / "windows" / "izaro-family.ico");
  // GTK's ICO loader gives the file's largest image; the desktop scales it.
  auto sizes = icon_sizes(icon_property);
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), std::make_pair(256L, 256L)), sizes.end())
      << icon_property.substr(0, 200);
}

// Sends `request` (a close of `window`) until `condition` holds in the page,
// waiting a second after each: a close requested while the page is still
// answering the last question only shows the window. False after 10 s, or
// once the window is gone.
bool close_requested_until(Window& window, const std::function<void()>& request, const std::string& condition) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  try {
    while (std::chrono::steady_clock::now() < deadline) {
      request();
      if (wait_for(window, condition, 1s)) return true;
    }
  } catch (const desktop::ShellError&) {
    // the window closed
  }
  return false;
}

// Closing asks the page: its false keeps the window (the close button's
// question, Ctrl+W and Ctrl+Q alike), its true lets it close.
TEST_F(WindowFixture, CloseAsksThePageAndStaysWhenThePageSaysNo) {
  std::string title = own_title("aizvert");
  open("/bridge-page", [&](desktop::WindowSettings& settings) {
    settings.title = title;
    settings.close_question = "window.asked = (window.asked || 0) + 1; return window.mayClose === true;";
  });
  std::vector<desktop::Json> asked;
  bool open_after_refusals = false;
  bool closed_after_yes = false;
  run([&] {
    auto count_after = [&](const std::function<void()>& request) {
      std::string more = "window.asked > " + json::dump_compact(asked.empty() ? desktop::Json(0) : asked.back());
      asked.push_back(close_requested_until(*window, request, more) ? window->evaluate_js("window.asked") : nullptr);
    };
    count_after([&] { window->request_close(); });
    count_after([&] { keys_to(title, "ctrl+w"); });
    count_after([&] { keys_to(title, "ctrl+q"); });
    // The page is asked again only once the shell has taken its last "no"
    // and kept the window: the fourth question is the sign of that.
    count_after([&] { window->request_close(); });
    open_after_refusals = !shell->windows().empty();
    window->evaluate_js("window.mayClose = true");
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!closed_after_yes && std::chrono::steady_clock::now() < deadline) {
      window->request_close();  // only shows the window while the fourth "no" is still on its way
      for (int attempt = 0; attempt < 20 && !closed_after_yes; ++attempt) {
        closed_after_yes = shell->windows().empty();
        std::this_thread::sleep_for(50ms);
      }
    }
  });
  EXPECT_EQ(asked, (std::vector<desktop::Json>{1, 2, 3, 4}));
  EXPECT_TRUE(open_after_refusals);
  EXPECT_TRUE(closed_after_yes);
}

// The real interface's close question: a form with unsaved changes asks
// "Nesaglabātas izmaiņas"; staying keeps the window, leaving closes it.
TEST_F(WindowFixture, InterfaceFormWithChangesAsksBeforeTheWindowCloses) {
  ASSERT_EQ(service.post("/api/profile", desktop::Json{{"name", "Pārbaude"}}).status, 200);
  open("/#jauns", [](desktop::WindowSettings& settings) { settings.close_question = desktop::PAGE_CLOSE_QUESTION; });
  const std::string question = "document.querySelector('dialog.confirm-dialog[open]') !== null";
  bool asked = false, open_after_staying = false, asked_again = false, closed_after_leaving = false;
  run(
      [&] {
        window->evaluate_js(
            "var field = document.querySelector('#screen input[type=text], #screen textarea'); field.value = 'Rīga'; "
            "field.dispatchEvent(new Event('input', {bubbles: true})); true");
        window->request_close();
        asked = wait_for(*window, question, 10s);
        window->evaluate_js("document.querySelectorAll('dialog.confirm-dialog[open] button')[0].click(); true");
        // The page is asked again only once the shell has taken "stay" and
        // kept the window.
        asked_again = close_requested_until(
            *window, [&] { window->request_close(); }, question);
        open_after_staying = asked_again && !shell->windows().empty();
        try {
          window->evaluate_js("document.querySelectorAll('dialog.confirm-dialog[open] button')[1].click(); true");
        } catch (const desktop::ShellError&) {
          // The window may close before the click's answer comes back.
        }
        for (int attempt = 0; attempt < 100 && !closed_after_leaving; ++attempt) {
          closed_after_leaving = shell->windows().empty();
          std::this_thread::sleep_for(50ms);
        }
      },
      "document.documentElement.dataset.loaded === 'true' && document.querySelector('#screen input[type=text]') "
      "!== null");
  EXPECT_TRUE(asked);
  EXPECT_TRUE(open_after_staying);
  EXPECT_TRUE(asked_again);
  EXPECT_TRUE(closed_after_leaving);
}

// A request to end the process (SIGTERM at a logout) closes the window as
// the user's close does: the real interface's form with unsaved changes
// asks first. "Stay" keeps the window past the grace time; a second
// request closes it at once.
TEST_F(WindowFixture, TerminationAsksThePageAndASecondOneClosesAtOnce) {
  open("/#jauns", [](desktop::WindowSettings& settings) { settings.close_question = desktop::PAGE_CLOSE_QUESTION; });
  const std::string question = "document.querySelector('dialog.confirm-dialog[open]') !== null";
  bool asked = false, open_after_staying = false, closed_at_once = false;
  run(
      [&] {
        window->evaluate_js(
            "var field = document.querySelector('#screen input[type=text], #screen textarea'); field.value = 'Rīga'; "
            "field.dispatchEvent(new Event('input', {bubbles: true})); true");
        ::kill(::getpid(), SIGTERM);
        asked = wait_for(*window, question, 10s);
        auto asked_at = std::chrono::steady_clock::now();
        window->evaluate_js("document.querySelectorAll('dialog.confirm-dialog[open] button')[0].click(); true");
        // The grace timer was set before the question showed and is due
        // within a second after the grace time (GLib's whole-second timers);
        // past that, two turns of the UI thread's loop have run it.
        std::this_thread::sleep_until(asked_at + desktop::TERMINATION_GRACE + 1s);
        for (int turn = 0; turn < 2; ++turn) window->run_on_ui_thread([] {});
        open_after_staying = !shell->windows().empty();
        ::kill(::getpid(), SIGTERM);
        for (int attempt = 0; attempt < 40 && !closed_at_once; ++attempt) {
          closed_at_once = shell->windows().empty();
          std::this_thread::sleep_for(50ms);
        }
      },
      "document.documentElement.dataset.loaded === 'true' && document.querySelector('#screen input[type=text]') "
      "!== null");
  EXPECT_TRUE(asked);
  EXPECT_TRUE(open_after_staying);
  EXPECT_TRUE(closed_at_once);
}

// Nobody answers the question while the session ends: the window closes
// once the grace time has passed, before a session's SIGKILL.
TEST_F(WindowFixture, TerminationClosesAnUnansweredQuestionAfterTheGraceTime) {
  open("/#jauns", [](desktop::WindowSettings& settings) { settings.close_question = desktop::PAGE_CLOSE_QUESTION; });
  bool asked = false, open_while_asking = false;
  std::chrono::steady_clock::duration took{};
  run(
      [&] {
        window->evaluate_js(
            "var field = document.querySelector('#screen input[type=text], #screen textarea'); field.value = 'Rīga'; "
            "field.dispatchEvent(new Event('input', {bubbles: true})); true");
        auto asked_at = std::chrono::steady_clock::now();
        ::kill(::getpid(), SIGTERM);
        asked = wait_for(*window, "document.querySelector('dialog.confirm-dialog[open]') !== null", 10s);
        open_while_asking = !shell->windows().empty();
        while (!shell->windows().empty() && std::chrono::steady_clock::now() - asked_at < 20s) {
          std::this_thread::sleep_for(50ms);
        }
        took = std::chrono::steady_clock::now() - asked_at;
      },
      "document.documentElement.dataset.loaded === 'true' && document.querySelector('#screen input[type=text]') "
      "!== null");
  EXPECT_TRUE(asked);
  EXPECT_TRUE(open_while_asking);
  EXPECT_TRUE(shell->windows().empty());
  EXPECT_GE(took, desktop::TERMINATION_GRACE - 500ms);
  EXPECT_LE(took, desktop::TERMINATION_GRACE + 3s);
}

// The WCAG contrast ratio of two sRGB colours.
double contrast(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  auto luminance = [](const std::array<int, 3>& rgb) {
    double sum = 0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
      double c = rgb[static_cast<std::size_t>(i)] / 255.0;
      sum += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
  };
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// UI thread: the highest contrast between the menu bar's background (its
// most frequent colour) and any pixel of it (the labels' text), as the
// window titled `title` shows it; 0 without a menu bar.
double menu_bar_text_contrast(const std::string& title) {
  GtkWidget* bar = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item && !bar; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (gtk_window_get_title(window) != title || !child || !GTK_IS_BOX(child)) continue;
    GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
    if (parts && GTK_IS_MENU_BAR(parts->data)) bar = GTK_WIDGET(parts->data);
    g_list_free(parts);
  }
  g_list_free(toplevels);
  if (!bar || !gtk_widget_get_realized(bar)) return 0;
  // The window drawn into an image of its own rather than read back from
  // the screen, where another test's window may lie over it.
  GtkWidget* top = gtk_widget_get_toplevel(bar);
  int width = gtk_widget_get_allocated_width(top), height = gtk_widget_get_allocated_height(top);
  if (width <= 0 || height <= 0) return 0;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* painter = cairo_create(surface);
  gtk_widget_draw(top, painter);
  cairo_destroy(painter);
  cairo_surface_flush(surface);
  int x0 = 0, y0 = 0;
  gtk_widget_translate_coordinates(bar, top, 0, 0, &x0, &y0);
  GtkAllocation area{};
  gtk_widget_get_allocation(bar, &area);
  std::map<std::array<int, 3>, int> counts;
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = std::max(y0, 0); y < std::min(y0 + area.height, height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x0 + area.width, width); ++x) {
      const unsigned char* at = data + std::ptrdiff_t{y} * stride + std::ptrdiff_t{x} * 4;
      std::uint32_t pixel = *reinterpret_cast<const std::uint32_t*>(at);  // xRGB
      ++counts[{static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                static_cast<int>(pixel & 0xff)}];
    }
  }
  cairo_surface_destroy(surface);
  if (counts.empty()) return 0;
  auto background =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
  double best = 0;
  for (const auto& [colour, count] : counts) best = std::max(best, contrast(colour, background->first));
  return best;
}

// The menu bar's labels stay readable with a dark desktop theme (light
// text) as with the usual light one: the page's light canvas colour is not
// put behind them.
TEST_F(WindowFixture, MenuBarLabelsAreReadableWithADarkTheme) {
  ::setenv("GTK_THEME", "Adwaita:dark", 1);
  std::string title = own_title("tumsa");
  open("/bridge-page", [&](desktop::WindowSettings& settings) {
    settings.title = title;
    settings.background = "#f3f5f7";
    settings.about = desktop::AboutInfo{"Par KORVO", "KORVO", "3.1", {}, ""};
  });
  double seen = 0;
  run([&] {
    for (int attempt = 0; attempt < 20 && seen < 4.5; ++attempt) {
      window->run_on_ui_thread([&] { seen = menu_bar_text_contrast(title); });
      std::this_thread::sleep_for(100ms);
    }
  });
  EXPECT_GE(seen, 4.5);
}

// The geometry the window reports follows where it is and how large.
TEST_F(WindowFixture, WindowReportsItsPlaceAndSize) {
  std::string title = own_title("izmers");
  open("/bridge-page", [&](desktop::WindowSettings& settings) {
    settings.title = title;
    settings.x = 120;
    settings.y = 90;
    settings.width = 1000;
    settings.height = 720;
    settings.min_width = 600;
    settings.min_height = 400;
  });
  std::optional<desktop::WindowGeometry> first, moved;
  run([&] {
    first = window->geometry();
    std::string id = x_window(title);
    run_program("/bin/sh",
                {"-c", "xdotool windowsize --sync " + id + " 900 650 && xdotool windowmove --sync " + id + " 200 150"},
                {}, 30s);
    for (int attempt = 0; attempt < 50; ++attempt) {
      moved = window->geometry();
      if (moved && moved->x == 200 && moved->width == 900) break;
      std::this_thread::sleep_for(100ms);
    }
  });
  ASSERT_TRUE(first && moved);
  EXPECT_EQ(std::tie(first->x, first->y, first->width, first->height), std::make_tuple(120, 90, 1000, 720));
  EXPECT_EQ(std::tie(moved->x, moved->y, moved->width, moved->height), std::make_tuple(200, 150, 900, 650));
  EXPECT_FALSE(moved->maximized);
}

// The interface's own document of one work record prints as one small PDF
// (its fonts cut to the glyphs used) whose text still reads back.
TEST_F(WindowFixture, DocumentPrintsAsOneSmallPdf) {
  desktop::Json body{
      {"address", "Rīga, Brīvības iela 1"},
      {"date", "2025-03-05"},
      {"workers", desktop::Json::array({"Anna Ozoliņa"})},
      {"items",
       desktop::Json::array({desktop::Json{
           {"code", "EL.1"}, {"name", "Kabeļa izbūve"}, {"unit", "m"}, {"quantity", 2}, {"unit_price", 10}}})}};
  auto created = service.post("/api/works", body);
  ASSERT_EQ(created.status, 201) << created.body;
  std::string id = std::to_string(created.json()["id"].get<long long>());
  std::string document_id = created.json()["document_id"];
  open("/#darbs/" + id);
  auto answering = std::make_shared<AnsweringWindow>(window, folder.path() / "dokuments");
  bridge->set_window(answering);
  desktop::Json saved;
  run(
      [&] {
        window->evaluate_js("window.answer = null; window.korvoDesktop.api.save_pdf(" +
                            json::dump_compact(document_id) +
                            ").then(function (v) { window.answer = v; }, function (e) { window.answer = String(e); }); "
                            "true");
        if (wait_for(*window, "window.answer !== null", 60s)) saved = window->evaluate_js("window.answer");
      },
      "document.documentElement.dataset.loaded === 'true' && document.getElementById('doc-qr') !== null && "
      "!!window.korvoDesktop");
  ASSERT_EQ(unordered(saved), unordered({{"ok", true}, {"name", "dokuments.pdf"}})) << saved;
  fs::path pdf = folder.path() / "dokuments.pdf";
  auto size = fs::file_size(pdf);
  EXPECT_LE(size, 300u * 1024u) << size;
  Finished info = run_program("/usr/bin/pdfinfo", {pdf.string()}, {}, 30s);
  EXPECT_NE(info.output.find("Pages:           1\n"), std::string::npos) << info.output;
  Finished text = run_program("/usr/bin/pdftotext", {"-q", pdf.string(), "-"}, {}, 30s);
  EXPECT_NE(text.output.find("Brīvības"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Kabeļa izbūve"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find(document_id), std::string::npos) << text.output;
  Finished render =
      run_program("/usr/bin/pdftoppm", {"-r", "30", "-png", pdf.string(), (folder.path() / "page").string()}, {}, 60s);
  EXPECT_EQ(render.exit_status, 0) << render.output;
  EXPECT_EQ(render.output, "");  // no complaint about a broken font
}

// A firm, a customer and records of `lines` lines each, with or without
// that customer and the firm's and the customer's signatures.
struct PrintedRecord {
  std::string id;
  std::string document_id;
  int lines = 0;
};

std::vector<PrintedRecord> records_to_print(const TestService& service,
                                            const std::vector<std::tuple<bool, bool, int>>& shapes) {
  service.put("/api/firm", desktop::Json{{"firm_name", "SIA Labie Darbi"},
                                         {"firm_reg_number", "40003123456"},
                                         {"firm_address", "Rīga, Skolas iela 3"},
                                         {"firm_phone", "+371 20000000"}});
  auto customer = service.post("/api/customers", desktop::Json{{"name", "SIA Koks"},
                                                               {"reg_number", "40003999999"},
                                                               {"address", "Cēsis, Pils iela 1"},
                                                               {"email", "koks@example.lv"},
                                                               {"phone", "+37129999999"}});
  std::vector<PrintedRecord> records;
  for (const auto& [with_customer, signed_by_both, lines] : shapes) {
    desktop::Json items = desktop::Json::array();
    for (int i = 1; i <= lines; ++i) {
      items.push_back(desktop::Json{{"code", "EL." + std::to_string(i)},
                                    {"name", "Kabeļa izbūve " + std::to_string(i)},
                                    {"unit", "m"},
                                    {"quantity", 2},
                                    {"unit_price", 10.005}});
    }
    auto created = service.post("/api/works", desktop::Json{{"address", "Rīga, Brīvības iela 1"},
                                                            {"date", "2025-03-05"},
                                                            {"workers", desktop::Json::array({"Anna Ozoliņa"})},
                                                            {"items", items},
                                                            {"notes", "Darbs pabeigts."},
                                                            {"work_coefficient", 1.2}});
    std::string id = std::to_string(created.json()["id"].get<long long>());
    if (with_customer) service.put("/api/works/" + id + "/customer", {{"customer_id", customer.json()["id"]}});
    if (signed_by_both) {
      desktop::Json stroke = desktop::Json::parse(R"([[[10, 10], [100, 100], [200, 50]]])");
      for (const char* role : {"customer", "firm"}) {
        service.post("/api/works/" + id + "/signatures",
                     {{"role", role}, {"signer_name", "Jānis"}, {"width", 400}, {"height", 150}, {"strokes", stroke}});
      }
    }
    records.push_back({id, created.json()["document_id"], lines});
  }
  return records;
}

// Shows record `id` in the window; true once its document and QR code are there.
bool show_record(Window& window, const std::string& id) {
  window.evaluate_js("location.hash = '#darbs/" + id + "'; true");
  return wait_for(window, "location.hash === '#darbs/" + id +
                              "' && document.querySelector('.sign-lines') !== null && !!window.korvoDesktop && "
                              "(function (img) { return !!img && img.complete && img.naturalWidth > 0; })"
                              "(document.getElementById('doc-qr'))");
}

// The text of each page of `pdf` (pdftotext -layout).
std::vector<std::string> page_texts(const fs::path& pdf) {
  Finished info = run_program("/usr/bin/pdfinfo", {pdf.string()}, {}, 30s);
  auto at = info.output.find("Pages:");
  int pages = at == std::string::npos ? 0 : std::atoi(info.output.c_str() + at + 6);
  std::vector<std::string> texts;
  for (int page = 1; page <= pages; ++page) {
    std::string number = std::to_string(page);
    texts.push_back(
        run_program("/usr/bin/pdftotext", {"-layout", "-f", number, "-l", number, pdf.string(), "-"}, {}, 30s).output);
  }
  return texts;
}

// The desktop window's PDF of a record of one to five lines is one page,
// with or without its customer and signatures; a long one keeps its totals,
// signatures and footer together on its last page. Every page carries the
// document ID and "Lapa n no m" (the engine prints no margin boxes of its
// own), and the text reads as typed, without ligatures.
TEST_F(WindowFixture, DocumentsPrintOnOnePageWithPageNumbersAndWholeWords) {
  service.post("/api/profile", desktop::Json{{"name", "Ilze Kalniņa"}});
  auto records = records_to_print(
      service, {{false, false, 1}, {true, true, 5}, {true, false, 3}, {false, true, 2}, {true, true, 40}});
  open("/#darbs/" + records[0].id);
  std::vector<std::pair<PrintedRecord, fs::path>> saved;
  run(
      [&] {
        for (const auto& record : records) {
          if (!show_record(*window, record.id)) {
            ADD_FAILURE() << "record " << record.id << " did not show";
            continue;
          }
          fs::path chosen = folder.path() / ("darbs-" + record.id);
          bridge->set_window(std::make_shared<AnsweringWindow>(window, chosen));
          window->evaluate_js(
              "window.answer = null; window.korvoDesktop.api.save_pdf(" + json::dump_compact(record.document_id) +
              ").then(function (v) { window.answer = v; }, function (e) { window.answer = String(e); }); "
              "true");
          desktop::Json answer;
          if (wait_for(*window, "window.answer !== null", 60s)) answer = window->evaluate_js("window.answer");
          EXPECT_EQ(unordered(answer), unordered({{"ok", true}, {"name", chosen.filename().string() + ".pdf"}}));
          saved.emplace_back(record, chosen.string() + ".pdf");
        }
      },
      "document.documentElement.dataset.loaded === 'true' && !!window.korvoDesktop");
  ASSERT_EQ(saved.size(), records.size());
  for (const auto& [record, pdf] : saved) {
    SCOPED_TRACE(std::to_string(record.lines) + " lines, record " + record.id);
    std::vector<std::string> texts = page_texts(pdf);
    ASSERT_FALSE(texts.empty());
    int pages = static_cast<int>(texts.size());
    if (record.lines <= 5) {
      EXPECT_EQ(pages, 1);
    } else {
      EXPECT_GT(pages, 1);
    }
    for (int page = 1; page <= pages; ++page) {
      const std::string& text = texts[static_cast<std::size_t>(page - 1)];
      EXPECT_NE(text.find("Lapa " + std::to_string(page) + " no " + std::to_string(pages)), std::string::npos) << text;
      EXPECT_NE(text.find(record.document_id), std::string::npos) << text;
    }
    // The closing block stands whole on the last page, with the amounts.
    const std::string& last = texts.back();
    for (const char* part : {"Kopā ar PVN", "Izpildītājs", "Pasūtītājs", "Vārds, uzvārds", "Izveidots"}) {
      EXPECT_NE(last.find(part), std::string::npos) << part << "\n" << last;
    }
    std::string all;
    for (const auto& text : texts) all += text;
    EXPECT_NE(all.find("Darba koeficienta piemaksa"), std::string::npos) << all;
    EXPECT_NE(all.find("noapaļotas līdz centiem"), std::string::npos) << "the note on prices finer than a cent";
    EXPECT_EQ(all.find("\xEF\xAC\x81"), std::string::npos) << "a ligature in the text";
  }
}

// Cutting the fonts down leaves every glyph of the page in place: the page
// drawn from the engine's own PDF and from the smaller one are the same
// pixels (an "@" in an e-mail address, at the font's default width, among them).
TEST_F(WindowFixture, SmallerFontsDrawTheSamePage) {
  auto records = records_to_print(service, {{true, true, 3}});
  open("/#darbs/" + records[0].id);
  fs::path raw = folder.path() / "engine.pdf";
  bool printed = false;
  run(
      [&] {
        std::optional<desktop::PrintPage> sheet = desktop::page_sheet(*window);
        std::shared_ptr<desktop::PdfPrintJob> job;
        window->run_on_ui_thread([&] { job = window->web_control()->start_pdf_print(raw, sheet); });
        printed = job && job->wait();
      },
      "document.documentElement.dataset.loaded === 'true' && (function (img) { return !!img && img.complete && "
      "img.naturalWidth > 0; })(document.getElementById('doc-qr')) && document.querySelector('.sign-image') !== null");
  ASSERT_TRUE(printed);
  std::string engine = read_file(raw);
  std::string smaller = desktop::shrink_embedded_fonts(engine);
  ASSERT_LT(smaller.size(), engine.size() / 4);
  std::ofstream(folder.path() / "smaller.pdf", std::ios::binary) << smaller;
  EXPECT_NE(run_program("/usr/bin/pdftotext", {(folder.path() / "smaller.pdf").string(), "-"}, {}, 30s)
                .output.find("koks@example.lv"),
            std::string::npos);
  for (const char* name : {"engine", "smaller"}) {
    Finished render = run_program(
        "/usr/bin/pdftoppm",
        {"-r", "60", "-gray", (folder.path() / (std::string(name) + ".pdf")).string(), (folder.path() / name).string()},
        {}, 60s);
    ASSERT_EQ(render.exit_status, 0) << render.output;
  }
  int pages = 0;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    std::string file = entry.path().filename().string();
    if (!file.starts_with("engine-")) continue;
    ++pages;
    EXPECT_EQ(read_file(entry.path()), read_file(folder.path() / ("smaller-" + file.substr(7)))) << file;
  }
  EXPECT_GE(pages, 1);
}

// The bridge is the top frame's alone: a frame of the same origin inside
// the page gets neither the api nor the message handler, and the page's own
// scripts never see the handler either (it lives in a script world of its own).
// (The server's pages refuse to be framed, so the frame is the page's own.)
TEST_F(WindowFixture, BridgeBelongsToTheTopFrameOnly) {
  open();
  desktop::Json seen;
  run([&] {
    window->evaluate_js(
        "var f = document.createElement('iframe'); f.srcdoc = '<p>Rāmis</p>'; document.body.appendChild(f); true");
    // The bridge's script is put into a document as it starts: a frame that
    // has loaded whole would have it by now.
    wait_for(*window, "frames.length === 1 && frames[0].document.readyState === 'complete'", 10s);
    seen = window->evaluate_js(
        "var handlers = function (w) { return !!(w.webkit && w.webkit.messageHandlers && "
        "w.webkit.messageHandlers.korvoBridge); };"
        "[typeof window.korvoDesktop, handlers(window), typeof frames[0].korvoDesktop, handlers(frames[0])]");
  });
  EXPECT_EQ(seen, desktop::Json::parse(R"(["object", false, "undefined", false])"));
}

// UI thread: the web view inside `widget`, or nullptr.
GtkWidget* web_view_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && !found; child = child->next) found = web_view_in(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

// UI thread: the web view of the window titled `title`, or nullptr.
GtkWidget* web_view_of(const std::string& title) {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item && !found; item = item->next) {
    const char* shown = gtk_window_get_title(GTK_WINDOW(item->data));
    if (shown && shown == title) found = web_view_in(GTK_WIDGET(item->data));
  }
  g_list_free(toplevels);
  return found;
}

// The addresses a web view asked the shell about (decide-policy, for a
// navigation or a new window) and those the shell left to the engine, which
// lets them load. An emission hook sees every question before any handler;
// a handler connected after the shell's runs only when the shell did not
// decide itself. Made and ended on the UI thread; read from any thread.
class NavigationDecisions {
 public:
  explicit NavigationDecisions(GtkWidget* view) : view_(view) {
    signal_ = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    hook_ = g_signal_add_emission_hook(signal_, 0, &NavigationDecisions::on_question, this, nullptr);
    handler_ = g_signal_connect(view_, "decide-policy", G_CALLBACK(&NavigationDecisions::on_left_to_engine), this);
  }
  ~NavigationDecisions() {
    g_signal_remove_emission_hook(signal_, hook_);
    g_signal_handler_disconnect(view_, handler_);
  }
  NavigationDecisions(const NavigationDecisions&) = delete;
  NavigationDecisions& operator=(const NavigationDecisions&) = delete;

  // How many of the addresses asked about (let through) begin with `prefix`.
  std::size_t asked(const std::string& prefix) const { return count(asked_, prefix); }
  std::size_t let_through(const std::string& prefix) const { return count(let_through_, prefix); }

 private:
  static std::string address_of(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return "";
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri ? uri : "";
  }
  static gboolean on_question(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    auto* self = static_cast<NavigationDecisions*>(data);
    if (count < 3 || g_value_get_object(&values[0]) != G_OBJECT(self->view_)) return TRUE;
    auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
    auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
    self->record(self->asked_, address_of(decision, type));
    return TRUE;  // stays installed
  }
  static gboolean on_left_to_engine(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
    auto* self = static_cast<NavigationDecisions*>(data);
    self->record(self->let_through_, address_of(decision, type));
    return FALSE;  // the engine's own handling goes on
  }
  void record(std::vector<std::string>& list, const std::string& address) {
    std::lock_guard lock(mutex_);
    list.push_back(address);
  }
  std::size_t count(const std::vector<std::string>& list, const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        list.begin(), list.end(), [&](const std::string& address) { return address.starts_with(prefix); }));
  }

  GtkWidget* view_;
  guint signal_ = 0;
  gulong hook_ = 0;
  gulong handler_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> asked_, let_through_;
};

// Neither the page nor a frame of it leaves the page's origin. Once the
// shell has been asked about the foreign address its answer is given: what
// it let through shows then, and nothing more can come of the question. A
// foreign frame is refused by the page's own content policy before the
// shell is asked (a violation the page is told of), or else by the shell.
TEST_F(WindowFixture, WindowStaysOnItsOrigin) {
  PageServer foreign{service.config()};
  std::string title = own_title("izcelsme");
  open("/bridge-page", [&](desktop::WindowSettings& settings) { settings.title = title; });
  std::string own_url = pages.url("/bridge-page");
  std::string foreign_origin = foreign.url("");  // a refusal by the policy names the origin alone
  std::string after_navigation, after_frame;
  bool navigation_asked = false, frame_refused = false;
  std::size_t let_through = 0;
  run([&] {
    GtkWidget* view = nullptr;
    window->run_on_ui_thread([&] { view = web_view_of(title); });
    ASSERT_NE(view, nullptr);
    std::unique_ptr<NavigationDecisions> decisions;
    window->run_on_ui_thread([&] { decisions = std::make_unique<NavigationDecisions>(view); });
    // True once `refused` holds, after the emission of a question under way has ended.
    auto eventually = [&](const std::function<bool()>& refused) {
      bool seen = false;
      for (int attempt = 0; attempt < 200 && !seen; ++attempt) {
        seen = refused();
        if (!seen) std::this_thread::sleep_for(50ms);
      }
      window->run_on_ui_thread([] {});
      return seen;
    };

    window->evaluate_js("location.href = " + json::dump_compact(foreign.url("/bridge-page")) + "; true");
    navigation_asked = eventually([&] { return decisions->asked(foreign_origin) >= 1; });
    after_navigation = window->current_url();

    window->evaluate_js(
        "window.refused = []; document.addEventListener('securitypolicyviolation', "
        "function (event) { window.refused.push(event.blockedURI); }); true");
    window->evaluate_js("var f = document.createElement('iframe'); f.src = " +
                        json::dump_compact(foreign.url("/bridge-page")) + "; document.body.appendChild(f); true");
    std::string by_policy =
        "window.refused.some(function (uri) { return uri.indexOf(" + json::dump_compact(foreign_origin) + ") === 0; })";
    frame_refused = eventually(
        [&] { return decisions->asked(foreign_origin) >= 2 || window->evaluate_js(by_policy) == desktop::Json(true); });
    after_frame = window->current_url();
    let_through = decisions->let_through(foreign_origin);
    window->run_on_ui_thread([&] { decisions.reset(); });
  });
  EXPECT_TRUE(navigation_asked);
  EXPECT_TRUE(frame_refused);
  EXPECT_EQ(let_through, 0u);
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
