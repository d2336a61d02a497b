// The launcher in this process over a display-less shell, with the real
// service behind it: the window and the event loop it asks the shell for,
// as the program starts normally and as the release self-check changes them.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <tuple>

#include "common_core/core/json.hpp"
#include "common_core/core/text.hpp"
#include "common_core/core/version.hpp"
#include "common_core/visual/assets.hpp"
#include "korvo/desktop/launcher/command_line.hpp"
#include "korvo/desktop/launcher/launcher.hpp"
#include "korvo/desktop/launcher/run_secret.hpp"
#include "korvo/desktop/launcher/single_instance.hpp"
#include "korvo/desktop/launcher/window_state.hpp"
#include "korvo/desktop/net/http_get.hpp"
#include "korvo/desktop/self_check/release_smoke.hpp"
#include "korvo/server/data_safety/backup_archive.hpp"
#include "korvo/server/store/init_db.hpp"
#include "tests/desktop/fake_shell.hpp"
#include "tests/desktop/korvo_process.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A window whose page has loaded and shows the footer.
class LoadedWindow : public FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  // Answers by the script's text: one that reads `textContent` gets the footer, any other gets
  // true, as if each condition asked of the page held. The self-check is expected to report this
  // same footer text.
  Json evaluate_js(const std::string& script) override {
    if (script.find("textContent") != std::string::npos) return "KORVO \u00B7 v3.1";
    return true;
  }
};

// The shell keeps its per-user data under `base` and makes loaded windows.
class LoadedShell : public FakeShell {
 public:
  explicit LoadedShell(fs::path base) : base_(std::move(base)) {}
  // The hook runs before the launcher receives the window, so a test can prepare its state first.
  // `created` shares ownership, which keeps the settings readable after `launch` has returned.
  std::shared_ptr<desktop::Window> create_window(const desktop::WindowSettings& settings) override {
    auto window = std::make_shared<LoadedWindow>(settings);
    if (on_create) on_create(*window);
    created.push_back(window);
    return window;
  }
  // The launcher's application folder is derived from this base, so a temporary folder per test
  // keeps the runs apart.
  fs::path per_user_data_base() const override { return base_; }
  std::function<void(FakeWindow&)> on_create;

 private:
  fs::path base_;
};

// The variable is read at each call because the port belongs to the current run. Call it only once
// a launch has set KORVO_PORT: before that `getenv` may give null, which cannot be appended to a
// string.
std::string base_url() { return std::string("http://127.0.0.1:") + std::getenv("KORVO_PORT"); }

TEST(DesktopLauncher, AsksForTheKorvoWindowAndLoop) {
  TempDir local;
  LoadedShell shell(local.path());
  // The fake loop returns at once, so the launch runs to its end here and what it asked for is
  // read from `created` and `started` afterwards.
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
  // The application folder is new, so there is no remembered place and the position is left open.
  EXPECT_FALSE(window.x.has_value());
  EXPECT_TRUE(window.focus);
  EXPECT_FALSE(window.hidden);
  EXPECT_FALSE(window.maximized);
  EXPECT_TRUE(window.keep_on_screen);
  EXPECT_EQ(window.background, "#f3f5f7");  // the page's canvas, not a white flash
  EXPECT_NE(window.close_question.find("mayLeave"), std::string::npos);
  ASSERT_TRUE(window.about);
  EXPECT_EQ(window.about->title, "Par KORVO");
  EXPECT_EQ(window.about->version, KORVO_VERSION_TEXT);
  ASSERT_FALSE(window.about->facts.empty());
  EXPECT_EQ(window.about->facts[1],
            (std::pair<std::string, std::string>{"Datu mape", app_folder(local.path()).string()}));
  EXPECT_NE(window.about->notes.find("SQLite"), std::string::npos);
  // Every library the interface bundles is named with its licence.
  std::string notes = text::lower_ascii(window.about->notes);
  for (const auto& vendored : fs::directory_iterator(default_resource_root() / "static" / "vendor")) {
    std::string folder = vendored.path().filename().string();
    // Cuts the folder's name at its last dash, so `some-lib-1.2.3` asks the notes for `some-lib:
    // mit`. A name without a dash is used whole. A new library therefore needs its line in the
    // notes before this test passes.
    std::string library = text::lower_ascii(folder.substr(0, folder.rfind('-')));
    EXPECT_NE(notes.find(library + ": mit"), std::string::npos) << folder;
  }

  ASSERT_EQ(shell.started.size(), 1u);
  const desktop::LoopSettings& loop = shell.started[0];
  EXPECT_FALSE(loop.debug);
  EXPECT_EQ(loop.icon, visual::ASSETS / "brand" / "windows" / "izaro-family.ico");
  EXPECT_TRUE(fs::is_regular_file(loop.icon));
  EXPECT_FALSE(loop.background);
  // An ordinary start names no storage folder of its own; the self-check does, as its test shows.
  EXPECT_TRUE(loop.storage_path.empty());
}

// A shell that runs `while_running` while its loop would run, with the
// launcher's service serving.
class ProbingShell : public LoadedShell {
 public:
  using LoadedShell::LoadedShell;
  // The callback stands in for the time the loop would run: `launch` has not returned yet, so its
  // service still answers requests. The base call comes first to record the loop's settings.
  void start(const desktop::LoopSettings& settings) override {
    LoadedShell::start(settings);
    if (while_running) while_running();
  }
  std::function<void()> while_running;
};

// The service of a desktop run answers only its own window: a request
// without the window's cookie (another account on the same computer) is
// refused, one with it is served. Each run has a secret of its own.
TEST(DesktopLauncher, ServiceRefusesRequestsWithoutTheWindowsCookie) {
  TempDir local;
  ProbingShell shell(local.path());
  // Filled inside the loop and compared after the launch, so a failure shows all seven answers
  // together: three paths, each without and with the cookie, and one wrong value.
  std::vector<std::pair<std::string, int>> answers;
  shell.while_running = [&] {
    // `at` throws if no window was made, instead of reading past the end.
    const desktop::WindowSettings& window = shell.created.at(0)->settings();
    std::string cookie = window.cookie ? desktop::cookie_header(*window.cookie) : "";
    for (const char* path : {"/api/export", "/", "/api/bootstrap"}) {
      answers.emplace_back(std::string(path) + " without", desktop::http_get(base_url() + path, 5s).status);
      answers.emplace_back(std::string(path) + " with", desktop::http_get(base_url() + path, 5s, cookie).status);
    }
    // The name and length match a real cookie, so this shows that carrying a cookie is not enough:
    // its value has to be the run's own.
    answers.emplace_back("a wrong secret",
                         desktop::http_get(base_url() + "/api/export", 5s, "korvo_run=" + std::string(64, '0')).status);
  };
  ASSERT_EQ(desktop::launch(shell, {}), 0);
  EXPECT_EQ(answers, (std::vector<std::pair<std::string, int>>{{"/api/export without", 403},
                                                               {"/api/export with", 200},
                                                               {"/ without", 403},
                                                               {"/ with", 200},
                                                               {"/api/bootstrap without", 403},
                                                               {"/api/bootstrap with", 200},
                                                               {"a wrong secret", 403}}));

  ASSERT_TRUE(shell.created.at(0)->settings().cookie);
  // A copy, kept for the comparison with the second run below.
  desktop::PageCookie first = *shell.created.at(0)->settings().cookie;
  EXPECT_EQ(first.name, "korvo_run");
  EXPECT_EQ(first.value.size(), 64u);
  // No character outside the set is found, so the value is 64 lowercase hex digits, which stand
  // for 32 bytes.
  EXPECT_EQ(first.value.find_first_not_of("0123456789abcdef"), std::string::npos) << first.value;
  // The same application folder is used on purpose: a secret stored there and taken up again would
  // show as an equal value.
  LoadedShell again(local.path());
  ASSERT_EQ(desktop::launch(again, {}), 0);
  ASSERT_TRUE(again.created.at(0)->settings().cookie);
  EXPECT_NE(again.created.at(0)->settings().cookie->value, first.value);
}

TEST(DesktopLauncher, ReleaseSelfCheckShowsTheWindowOffScreenAndWritesItsResult) {
  TempDir scratch;
  fs::path profile = scratch.path() / "profile";
  fs::path result = scratch.path() / "result.json";
  ::setenv("IZARO_SMOKE_PROFILE", profile.c_str(), 1);
  ::setenv("IZARO_SMOKE_RESULT", result.c_str(), 1);

  auto owned = std::make_unique<LoadedShell>(profile);  // LOCALAPPDATA, as the real shell reads it
  // Taken before `owned` is moved away. The shell returned by `release_smoke_startup` then owns
  // this one, so the reference holds only as long as `shell` lives.
  LoadedShell& inner = *owned;
  auto shell = desktop::release_smoke_startup(std::move(owned), {"--release-smoke"});
  EXPECT_EQ(fs::path(std::getenv("LOCALAPPDATA")), profile);
  ASSERT_EQ(desktop::launch(*shell, {"--release-smoke"}), 0);

  ASSERT_EQ(inner.created.size(), 1u);
  const desktop::WindowSettings& window = inner.created[0]->settings();
  // Position and size are replaced for the self-check, while the title, address, minimum size and
  // bridge checked below stay those of an ordinary start. That is why a width of 900 stands beside
  // a minimum of 1200.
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
  // The page's cache goes into the given profile, so the check does not share one with an ordinary
  // run.
  EXPECT_EQ(loop.storage_path, profile / "webview-cache");
  EXPECT_TRUE(loop.background);
  EXPECT_FALSE(loop.debug);
  EXPECT_EQ(loop.icon, visual::ASSETS / "brand" / "windows" / "izaro-family.ico");

  // The checks ran against the launcher's own service and closed the window.
  EXPECT_TRUE(inner.created[0]->closed());
  // Read only after `launch` has returned, when the checks have ended and the window is closed.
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
  // False to every script, so neither a readiness question nor the search for the footer ever
  // succeeds and the self-check has to run out of time.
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

// A missing file reads as empty text, so a search in a log that was not written fails as an
// ordinary expectation.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps the order in which the object lists its keys. The expected `ok`, `product`, `error` is not
// alphabetical, so the comparison also checks the order in which the result was written.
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
  // The last argument shortens the wait for the page to 300 ms; the test needs that wait to run
  // out.
  auto shell = desktop::release_smoke_startup(std::move(owned), {"--release-smoke"}, std::chrono::milliseconds(300));
  // The launch still returns 0: the failure is told by the result file, not by the return value.
  ASSERT_EQ(desktop::launch(*shell, {"--release-smoke"}), 0);

  ASSERT_EQ(inner.created.size(), 1u);
  EXPECT_TRUE(inner.created[0]->closed());
  json::Json outcome = json::parse(read_text(result));
  EXPECT_EQ(keys_of(outcome), (std::vector<std::string>{"ok", "product", "error"}));
  EXPECT_EQ(outcome["ok"], false);
  EXPECT_EQ(outcome["product"], "korvo");
  // Only the fixed part of the message is compared; what follows `last_error=` is left open.
  EXPECT_NE(outcome["error"].get<std::string>().find("WebView2 UI did not load; last_error="), std::string::npos)
      << outcome["error"];
}

// A value of the settings table, straight from the file.
std::optional<std::string> setting_in(const fs::path& db, const std::string& key) {
  // Starts as null so that the close at the end is valid on every path: SQLite ignores a null
  // handle there, and likewise a null statement in finalize.
  sqlite3* handle = nullptr;
  std::optional<std::string> value;
  // Opened read-only, so looking never creates the file: a missing database gives no value instead
  // of a new empty one.
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "SELECT value FROM settings WHERE key = ?", -1, &statement, nullptr);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the key.
    sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    // The statement stays null if preparing it failed, for instance without a settings table; the
    // result is then empty, the same as for an unknown key.
    if (statement && sqlite3_step(statement) == SQLITE_ROW) {
      // Copied into the string at once, because SQLite's pointer ends with the statement.
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  // Closed also after a failed open, since SQLite usually hands out a handle even then.
  sqlite3_close(handle);
  return value;
}

// The settings table must exist already, so `init_db` comes first. Key and value stand in the SQL
// text as given and must not hold a single quote. A failed ASSERT leaves only this function; the
// calling test goes on.
void put_setting(const fs::path& db, const std::string& key, const std::string& value) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  std::string sql = "INSERT OR REPLACE INTO settings (key, value) VALUES ('" + key + "', '" + value + "')";
  EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(handle);
}

// Built from the same base as the shell's, so `config.db()` is the very file the launcher will
// open.
ServiceConfig config_under(const fs::path& base) {
  return ServiceConfig{default_resource_root(), app_folder(base), visual::ASSETS};
}

// Long enough to be read as a database header and wrong from the first byte. An empty file would
// not do, since SQLite takes that for a new database. The same text later proves that the file was
// left alone.
const std::string GARBAGE(4096, 'x');

// Each start-up failure is written to the log and told in a Latvian dialog
// that names the log; the start then fails.
TEST(DesktopStartup, FailuresAreToldInADialogNamingTheLog) {
  struct Row {
    const char* label;
    // Runs before the launch, when the application folder does not exist yet, so each row creates
    // what it needs.
    std::function<void(const fs::path& app, desktop::LaunchOptions& options, const fs::path& scratch)> arrange;
    std::string heading;
    std::vector<std::string> buttons;
    std::string in_text;
  };
  const std::vector<Row> rows = {
      {"data folder is a file",
       [](const fs::path& app, desktop::LaunchOptions&, const fs::path&) {
         fs::create_directories(app);
         std::ofstream(app / "data") << "in the way";
       },
       "KORVO datu mape nav pieejama.",
       {"Aizvērt"},
       "tiesības rakstīt"},
      {"data folder read-only",
       [](const fs::path& app, desktop::LaunchOptions&, const fs::path&) {
         fs::create_directories(app / "data");
         // The folder can still be listed and entered, but nothing can be created in it.
         fs::permissions(app / "data", fs::perms::owner_read | fs::perms::owner_exec);
       },
       "KORVO datu mape nav pieejama.",
       {"Aizvērt"},
       "Permission denied"},
      {"corrupt database, no backup",
       [](const fs::path& app, desktop::LaunchOptions&, const fs::path&) {
         // Without a backup there is nothing to restore, so closing is the only button; the test
         // with a backup further down expects two.
         fs::create_directories(app / "data");
         std::ofstream(app / "data" / "korvo.db", std::ios::binary) << GARBAGE;
       },
       "KORVO datubāzi nevar atvērt.",
       {"Aizvērt"},
       "Rezerves kopiju mapē"},
      {"interface missing",
       [](const fs::path&, desktop::LaunchOptions& options, const fs::path& scratch) {
         fs::create_directories(scratch / "static");  // a package without index.html
         options.resource_root = scratch;
       },
       "KORVO saskarne nav atrasta.",
       {"Aizvērt"},
       "index.html"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    if (std::string(row.label) == "data folder read-only" && ::geteuid() == 0) continue;  // root writes anyway
    TempDir local;
    TempDir scratch;
    fs::path app = app_folder(local.path());
    desktop::LaunchOptions options;
    row.arrange(app, options, scratch.path());
    LoadedShell shell(local.path());
    // The exception has to leave `launch` even though the user was already told, so that the
    // caller sees the start as failed.
    EXPECT_THROW(desktop::launch(shell, {}, options), std::exception);

    // The failure must come before a window is asked for.
    EXPECT_TRUE(shell.created.empty());
    ASSERT_EQ(shell.messages.size(), 1u);
    const desktop::MessageDialog& message = shell.messages[0];
    EXPECT_EQ(message.title, "KORVO");
    EXPECT_EQ(message.heading, row.heading);
    EXPECT_EQ(message.buttons, row.buttons);
    EXPECT_NE(message.text.find(row.in_text), std::string::npos) << message.text;
    // The log lies beside the data folder, not in it, so it can be written even when that folder
    // is the trouble.
    fs::path log = app / "desktop-startup.log";
    EXPECT_NE(message.text.find(log.string()), std::string::npos) << message.text;
    EXPECT_NE(read_text(log).find("KORVO desktop start-up failed"), std::string::npos);
    // A failed start must not repair or replace the broken file. In the other rows the check also
    // means that no new database was made, since its content would not equal the garbage.
    if (fs::exists(app / "data" / "korvo.db")) {
      EXPECT_EQ(read_text(app / "data" / "korvo.db"), GARBAGE);
    }
    // Gives the rights back so that the temporary folder can be cleared. The form with an error
    // code is needed because a row may have left no data folder, and the plain call would throw.
    std::error_code ignored;
    fs::permissions(app / "data", fs::perms::owner_all, ignored);
  }
}

// The unattended runs never wait for a dialog.
TEST(DesktopStartup, SmokeRunsFailWithoutADialog) {
  TempDir local;
  fs::create_directories(app_folder(local.path()) / "data");
  std::ofstream(app_folder(local.path()) / "data" / "korvo.db", std::ios::binary) << GARBAGE;
  LoadedShell shell(local.path());
  // The same broken file as in the table above; only the option differs, so the missing dialog is
  // due to it.
  EXPECT_THROW(desktop::launch(shell, {"--smoke"}), std::exception);
  EXPECT_TRUE(shell.messages.empty());
  // The log names the step that failed, the only account of the failure when no dialog is shown.
  EXPECT_NE(read_text(app_folder(local.path()) / "desktop-startup.log").find("init_db"), std::string::npos);
}

// A database that cannot be opened: the dialog offers the newest backup;
// agreeing keeps the broken file aside and starts on the restored data,
// declining changes nothing.
TEST(DesktopStartup, CorruptDatabaseIsReplacedByTheNewestBackupOnlyWhenTheUserAgrees) {
  // The answer is the index of the button: 0 is "Atjaunot rezerves kopiju", 1 is "Iziet".
  for (std::size_t answer : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(answer == 0 ? "restore" : "quit");
    TempDir local;
    ServiceConfig config = config_under(local.path());
    fs::create_directories(config.db().parent_path());
    store::init_db(config.db());
    // Marks the data before the backup is made, so that a restored database can be told from a
    // freshly created one. The order matters: the archive has to be taken while the database is
    // still whole.
    put_setting(config.db(), "profile_name", "Kopijā");
    fs::path archive = data_safety::create_backup_file(config, data_safety::BackupKind::manual);
    std::ofstream(config.db(), std::ios::binary | std::ios::trunc) << GARBAGE;

    LoadedShell shell(local.path());
    // Queued before the launch, because the dialog is shown and answered inside it.
    shell.message_answers.emplace_back(answer);
    if (answer == 0) {
      ASSERT_EQ(desktop::launch(shell, {}), 0);
    } else {
      EXPECT_THROW(desktop::launch(shell, {}), std::exception);
    }

    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].heading, "KORVO datubāzi nevar atvērt.");
    EXPECT_EQ(shell.messages[0].buttons, (std::vector<std::string>{"Atjaunot rezerves kopiju", "Iziet"}));
    // The offer names the archive, so the user knows which backup would be restored.
    EXPECT_NE(shell.messages[0].text.find(archive.filename().string()), std::string::npos) << shell.messages[0].text;
    // Collects the broken files set aside in the data folder: one after a restore, none after
    // declining.
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(config.db().parent_path())) {
      if (entry.path().filename().string().starts_with("korvo-bojata-")) aside.push_back(entry.path());
    }
    if (answer == 0) {
      EXPECT_EQ(shell.created.size(), 1u);
      // The marker's value can only come from the archive. An unreadable database would give no
      // value, which is unequal too.
      EXPECT_EQ(setting_in(config.db(), "profile_name"), "Kopijā");
      // Has to stop the test here, since the lines below read the first element.
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(aside[0].extension(), ".db");
      EXPECT_EQ(read_text(aside[0]), GARBAGE);  // kept as it was, never deleted
      // The restore leaves no safety copy of the empty file made on the way
      // (the day's automatic backup of the restored data may be there).
      for (const auto& backup : data_safety::list_backups(config)) {
        EXPECT_NE(backup.kind, data_safety::BackupKind::safety) << backup.name;
      }
    } else {
      EXPECT_TRUE(shell.created.empty());
      EXPECT_TRUE(aside.empty());
      EXPECT_EQ(read_text(config.db()), GARBAGE);
    }
  }
}

// The window's size, place and maximised state come back at the next start.
TEST(DesktopStartup, WindowGeometryIsRememberedBetweenStarts) {
  TempDir local;
  {
    LoadedShell shell(local.path());
    // Plays a user who has moved, enlarged and maximised the window: the launcher finds this
    // geometry on it and writes it to the state file.
    shell.on_create = [](FakeWindow& window) { window.set_geometry(desktop::WindowGeometry{40, 30, 1500, 960, true}); };
    ASSERT_EQ(desktop::launch(shell, {}), 0);
    ASSERT_EQ(shell.created.size(), 1u);
    EXPECT_FALSE(shell.created[0]->settings().x.has_value());  // nothing remembered yet
  }
  fs::path state = app_folder(local.path()) / "window-state.json";
  // Both sides are parsed, so spacing in the file does not matter.
  EXPECT_EQ(json::parse(read_text(state)),
            json::parse(R"({"x": 40, "y": 30, "width": 1500, "height": 960, "maximized": true})"));
  // The folder is the same but this shell has no hook, so the values below can only come from the
  // state file.
  LoadedShell shell(local.path());
  ASSERT_EQ(desktop::launch(shell, {}), 0);
  const desktop::WindowSettings& settings = shell.created[0]->settings();
  EXPECT_EQ(settings.x, 40);
  EXPECT_EQ(settings.y, 30);
  EXPECT_EQ(settings.width, 1500);
  EXPECT_EQ(settings.height, 960);
  EXPECT_TRUE(settings.maximized);
  EXPECT_TRUE(settings.keep_on_screen);
  // The state file must leave no temporary file of its writing behind.
  for (const auto& entry : fs::directory_iterator(app_folder(local.path()))) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".izaro-window-")) << entry.path();
  }
}

TEST(DesktopStartup, StateFileIsReadOnlyWhenWhole) {
  struct Row {
    std::string text;
    std::optional<desktop::WindowGeometry> read;
  };
  // A negative position is kept, and 300 by 200 is raised to the minimum of 1200 by 700, with a
  // missing `maximized` read as false. The whole state is dropped when a number is missing, has a
  // fraction or does not fit a 32-bit int, as 99999999999 does. A width of -1300 is also dropped,
  // not raised. A list, a text cut short and an empty file give nothing either.
  const std::vector<Row> rows = {
      {R"({"x": -5, "y": 7, "width": 1300, "height": 800, "maximized": false})",
       desktop::WindowGeometry{-5, 7, 1300, 800, false}},
      {R"({"x": 0, "y": 0, "width": 300, "height": 200})", desktop::WindowGeometry{0, 0, 1200, 700, false}},
      {R"({"x": 0, "y": 0, "width": 1300})", std::nullopt},
      {R"({"x": 0.5, "y": 0, "width": 1300, "height": 800})", std::nullopt},
      {R"({"x": 99999999999, "y": 0, "width": 1300, "height": 800})", std::nullopt},
      {R"({"x": 0, "y": 0, "width": -1300, "height": 800})", std::nullopt},
      {R"([1, 2, 3, 4])", std::nullopt},
      {R"({"x": 0, "y": 0, "wid)", std::nullopt},
      {"", std::nullopt},
  };
  TempDir folder;
  fs::path state = folder.path() / "window-state.json";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    std::ofstream(state, std::ios::binary | std::ios::trunc) << row.text;
    auto read = desktop::read_window_state(state, 1200, 700);
    // Compared first, so that past the next line both sides are known to hold a value and may be
    // dereferenced.
    ASSERT_EQ(read.has_value(), row.read.has_value());
    if (!read) continue;
    EXPECT_EQ(std::tie(read->x, read->y, read->width, read->height, read->maximized),
              std::tie(row.read->x, row.read->y, row.read->width, row.read->height, row.read->maximized));
  }
  // No file is the usual case at a first start and reads like a damaged one: as nothing
  // remembered.
  EXPECT_FALSE(desktop::read_window_state(folder.path() / "missing.json", 1200, 700));
}

// A second start on the same application folder asks the running program to
// show its window, with the desktop's token, and opens none of its own.
TEST(DesktopStartup, SecondStartAsksTheRunningOneToShowItsWindow) {
  TempDir local;
  fs::path app = app_folder(local.path());
  fs::create_directories(app);
  // The claim lasts as long as this object lives; the test plays the running program with it.
  auto running = desktop::SingleInstance::claim(app);
  ASSERT_NE(running, nullptr);
  // Refused even within one process, so a second claim can be tried here without starting another
  // program.
  EXPECT_EQ(desktop::SingleInstance::claim(app), nullptr);
  // Guards `tokens`, which the listener may fill from a thread other than the test's. Both are
  // destroyed before `running` would be, so the reset at the end of the test has to stay: it ends
  // the listening while they still exist.
  std::mutex mutex;
  std::vector<std::string> tokens;
  running->listen([&](const std::string& token) {
    std::lock_guard lock(mutex);
    tokens.push_back(token);
  });

  ::setenv("XDG_ACTIVATION_TOKEN", "token-42", 1);
  LoadedShell second(local.path());
  // Handing over to the running program counts as success, so the second start returns 0.
  EXPECT_EQ(desktop::launch(second, {}), 0);
  ::unsetenv("XDG_ACTIVATION_TOKEN");
  EXPECT_TRUE(second.created.empty());
  EXPECT_TRUE(second.messages.empty());
  {
    std::lock_guard lock(mutex);
    // There is no wait before this check: the request must have reached the listener by the time
    // the second launch returns.
    EXPECT_EQ(tokens, std::vector<std::string>{"token-42"});
  }
  EXPECT_FALSE(fs::exists(app / "data" / "korvo.db"));  // the second start touched no data

  running.reset();  // the lock goes with the program
  EXPECT_FALSE(fs::exists(app / "korvo.sock"));
  // Releasing the first claim is enough for a new one, so a later start is not blocked.
  EXPECT_NE(desktop::SingleInstance::claim(app), nullptr);
}

TEST(DesktopStartup, VersionAndHelpAnswerWithoutStartingAndOtherOptionsAreRefused) {
  using Action = CommandLineAnswer::Action;
  CommandLineAnswer version = desktop::read_desktop_command_line({"--version"});
  EXPECT_EQ(version.action, Action::print_and_end);
  EXPECT_EQ(version.text, std::string("KORVO ") + KORVO_VERSION_TEXT + "\n");
  // Help is answered even after another option that would start the program.
  CommandLineAnswer help = desktop::read_desktop_command_line({"--smoke", "--help"});
  EXPECT_EQ(help.action, Action::print_and_end);
  EXPECT_NE(help.text.find("--release-smoke"), std::string::npos);
  // The empty list is the ordinary start without options.
  for (const std::vector<std::string>& starts : {std::vector<std::string>{}, {"--smoke"}, {"--release-smoke"}}) {
    EXPECT_EQ(desktop::read_desktop_command_line(starts).action, Action::serve);
  }
  // A known option before it does not help: one unknown option refuses the whole line, and the
  // message names that one.
  CommandLineAnswer refused = desktop::read_desktop_command_line({"--smoke", "--fullscreen"});
  EXPECT_EQ(refused.action, Action::refuse);
  EXPECT_EQ(refused.text, "KORVO: nezināma iespēja \"--fullscreen\".\nLietošana: korvo [IESPĒJA]\n");
}

}  // namespace
}  // namespace korvo::testing
