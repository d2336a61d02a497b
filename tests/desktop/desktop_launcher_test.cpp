// The launcher in this process over a display-less shell, with the real
// service behind it: the window and the event loop it asks the shell for,
// as the program starts normally and as the release self-check changes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common_core/core/json.hpp"
#include "common_core/visual/assets.hpp"
#include "korvo/desktop/launcher/launcher.hpp"
#include "korvo/desktop/self_check/release_smoke.hpp"
#include "tests/desktop/fake_shell.hpp"
#include "tests/desktop/korvo_process.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::testing {
namespace {

namespace fs = std::filesystem;

// A window whose page has loaded and shows the footer.
class LoadedWindow : public FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  Json evaluate_js(const std::string& script) override {
    if (script.find("textContent") != std::string::npos) return "KORVO \u00B7 v3.1";
    return true;
  }
};

// The shell keeps its per-user data under `base` and makes loaded windows.
class LoadedShell : public FakeShell {
 public:
  explicit LoadedShell(fs::path base) : base_(std::move(base)) {}
  std::shared_ptr<desktop::Window> create_window(const desktop::WindowSettings& settings) override {
    auto window = std::make_shared<LoadedWindow>(settings);
    created.push_back(window);
    return window;
  }
  fs::path per_user_data_base() const override { return base_; }

 private:
  fs::path base_;
};

std::string base_url() { return std::string("http://127.0.0.1:") + std::getenv("KORVO_PORT"); }

TEST(DesktopLauncher, AsksForTheKorvoWindowAndLoop) {
  TempDir local;
  LoadedShell shell(local.path());
  ASSERT_EQ(desktop::launch(shell, {}), 0);

  EXPECT_STREQ(std::getenv("IZARO_DESKTOP"), "1");
  ASSERT_EQ(shell.created.size(), 1u);
  const desktop::WindowSettings& window = shell.created[0]->settings();
  EXPECT_EQ(window.title, "KORVO");
  EXPECT_EQ(window.url, base_url() + "/");
  EXPECT_EQ(window.width, 1400);
  EXPECT_EQ(window.height, 900);
  EXPECT_EQ(window.min_width, 1200);
  EXPECT_EQ(window.min_height, 700);
  EXPECT_TRUE(window.text_select);
  EXPECT_NE(window.js_api, nullptr);
  EXPECT_FALSE(window.x.has_value());
  EXPECT_TRUE(window.focus);
  EXPECT_FALSE(window.hidden);

  ASSERT_EQ(shell.started.size(), 1u);
  const desktop::LoopSettings& loop = shell.started[0];
  EXPECT_FALSE(loop.debug);
  EXPECT_EQ(loop.icon, visual::ASSETS / "brand" / "windows" / "izaro-family.ico");
  EXPECT_TRUE(fs::is_regular_file(loop.icon));
  EXPECT_FALSE(loop.background);
  EXPECT_TRUE(loop.storage_path.empty());
}

TEST(DesktopLauncher, ReleaseSelfCheckShowsTheWindowOffScreenAndWritesItsResult) {
  TempDir scratch;
  fs::path profile = scratch.path() / "profile";
  fs::path result = scratch.path() / "result.json";
  ::setenv("IZARO_SMOKE_PROFILE", profile.c_str(), 1);
  ::setenv("IZARO_SMOKE_RESULT", result.c_str(), 1);

  auto owned = std::make_unique<LoadedShell>(profile);  // LOCALAPPDATA, as the real shell reads it
  LoadedShell& inner = *owned;
  auto shell = desktop::release_smoke_startup(std::move(owned), {"--release-smoke"});
  EXPECT_EQ(fs::path(std::getenv("LOCALAPPDATA")), profile);
  ASSERT_EQ(desktop::launch(*shell, {"--release-smoke"}), 0);

  ASSERT_EQ(inner.created.size(), 1u);
  const desktop::WindowSettings& window = inner.created[0]->settings();
  EXPECT_EQ(window.x, -10000);
  EXPECT_EQ(window.y, -10000);
  EXPECT_EQ(window.width, 900);
  EXPECT_EQ(window.height, 700);
  EXPECT_FALSE(window.focus);
  EXPECT_FALSE(window.hidden);
  EXPECT_EQ(window.title, "KORVO");
  EXPECT_EQ(window.url, base_url() + "/");
  EXPECT_EQ(window.min_width, 1200);
  EXPECT_EQ(window.min_height, 700);
  EXPECT_TRUE(window.text_select);
  EXPECT_NE(window.js_api, nullptr);

  ASSERT_EQ(inner.started.size(), 1u);
  const desktop::LoopSettings& loop = inner.started[0];
  EXPECT_EQ(loop.storage_path, profile / "webview-cache");
  EXPECT_TRUE(loop.background);
  EXPECT_FALSE(loop.debug);
  EXPECT_EQ(loop.icon, visual::ASSETS / "brand" / "windows" / "izaro-family.ico");

  // The checks ran against the launcher's own service and closed the window.
  EXPECT_TRUE(inner.created[0]->closed());
  std::ifstream in(result, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  json::Json outcome = json::parse(text.str());
  EXPECT_EQ(outcome["ok"], true) << text.str();
  EXPECT_EQ(outcome["footer"], "KORVO \u00B7 v3.1");
}

// A window whose page never shows its footer.
class EmptyPageWindow : public FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  Json evaluate_js(const std::string&) override { return false; }
};

class EmptyPageShell : public LoadedShell {
 public:
  using LoadedShell::LoadedShell;
  std::shared_ptr<desktop::Window> create_window(const desktop::WindowSettings& settings) override {
    auto window = std::make_shared<EmptyPageWindow>(settings);
    created.push_back(window);
    return window;
  }
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> keys_of(const json::Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(DesktopLauncher, SelfCheckOfAPageWithoutFooterWritesItsFailureAfterTheWait) {
  TempDir scratch;
  fs::path profile = scratch.path() / "profile";
  fs::path result = scratch.path() / "result.json";
  ::setenv("IZARO_SMOKE_PROFILE", profile.c_str(), 1);
  ::setenv("IZARO_SMOKE_RESULT", result.c_str(), 1);

  auto owned = std::make_unique<EmptyPageShell>(profile);
  EmptyPageShell& inner = *owned;
  auto shell = desktop::release_smoke_startup(std::move(owned), {"--release-smoke"}, std::chrono::milliseconds(300));
  ASSERT_EQ(desktop::launch(*shell, {"--release-smoke"}), 0);

  ASSERT_EQ(inner.created.size(), 1u);
  EXPECT_TRUE(inner.created[0]->closed());
  json::Json outcome = json::parse(read_text(result));
  EXPECT_EQ(keys_of(outcome), (std::vector<std::string>{"ok", "product", "error"}));
  EXPECT_EQ(outcome["ok"], false);
  EXPECT_EQ(outcome["product"], "korvo");
  EXPECT_NE(outcome["error"].get<std::string>().find("WebView2 UI did not load; last_error="), std::string::npos)
      << outcome["error"];
}

TEST(DesktopLauncher, MissingIndexPageEndsThePollAndIsWrittenToTheStartupLog) {
  TempDir local;
  TempDir package;
  fs::create_directories(package.path() / "static");  // a package without index.html
  LoadedShell shell(local.path());
  desktop::LaunchOptions options;
  options.readiness = {3, std::chrono::milliseconds(500), std::chrono::milliseconds(10)};
  options.resource_root = package.path();
  EXPECT_THROW(desktop::launch(shell, {"--smoke"}, options), std::exception);

  EXPECT_TRUE(shell.created.empty());
  std::string log = read_text(app_folder(local.path()) / "desktop-startup.log");
  EXPECT_NE(log.find("KORVO UI root failed"), std::string::npos) << log;
  EXPECT_NE(log.find("readiness poll"), std::string::npos) << log;
}

}  // namespace
}  // namespace korvo::testing
