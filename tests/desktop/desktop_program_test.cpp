// The korvo program as a user or a release procedure runs it: "--smoke"
// with its data folder and the release self-check with a passing page, with
// the program's own waits; a second start, the dialogs of a failed start
// answered with keys, and the self-check of a broken page. Their failure cases run in-process with short
// waits (desktop_launcher_test.cpp).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "common_core/core/json.hpp"
#include "common_core/visual/assets.hpp"
#include "korvo/desktop/launcher/launcher.hpp"
#include "korvo/desktop/self_check/release_smoke.hpp"
#include "korvo/server/config/service_config.hpp"
#include "korvo/server/data_safety/backup_archive.hpp"
#include "tests/desktop/korvo_process.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names of the tables in a database file.
std::vector<std::string> table_names(const fs::path& db) {
  std::vector<std::string> names;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &statement,
                       nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(handle);
  return names;
}

std::vector<std::string> keys_of(const json::Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(DesktopSmoke, PreparesTheDatabaseInTheApplicationFolderAndEndsWithZero) {
  TempDir home;
  TempDir local;
  struct Row {
    const char* label;
    std::optional<std::string> local_app_data;
    fs::path base;
  };
  const std::vector<Row> rows = {
      {"LOCALAPPDATA unset", std::nullopt, home.path()},
      {"LOCALAPPDATA empty", std::string(), home.path()},
      {"LOCALAPPDATA set", local.path().string(), local.path()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Finished run = run_program(korvo_binary(), {"--smoke"},
                               {{"HOME", home.path().string()}, {"LOCALAPPDATA", row.local_app_data}}, 60s);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    fs::path db = app_folder(row.base) / "data" / "korvo.db";
    ASSERT_TRUE(fs::exists(db)) << run.output;
    auto tables = table_names(db);
    for (const char* table : {"settings", "works", "work_items", "catalog"}) {
      EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table;
    }
    EXPECT_FALSE(fs::exists(app_folder(row.base) / "desktop-startup.log"));
  }
}

// An option the program does not know ends it before anything starts.
TEST(DesktopSmoke, UnknownOptionsAreRefusedBeforeAnythingStarts) {
  TempDir home;
  Finished run = run_program(korvo_binary(), {"--no-such-option"},
                             {{"HOME", home.path().string()}, {"LOCALAPPDATA", std::nullopt}}, 60s);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.output, "KORVO: nezināma iespēja \"--no-such-option\".\nLietošana: korvo [IESPĒJA]\n");
  EXPECT_FALSE(fs::exists(app_folder(home.path())));
}

TEST(DesktopSmoke, SmokeLeavesAnEarlierStartupLogInPlace) {
  TempDir home;
  fs::create_directories(app_folder(home.path()));
  std::ofstream(app_folder(home.path()) / "desktop-startup.log") << "earlier";
  Finished run = run_program(korvo_binary(), {"--smoke"}, {{"HOME", home.path().string()}, {"LOCALAPPDATA", {}}}, 60s);
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(read_file(app_folder(home.path()) / "desktop-startup.log"), "earlier");
}

// An installed program whose interface files are gone fails to start and
// names its own folder: it never serves the source tree it was built from,
// though that tree is on this computer.
TEST(DesktopSmoke, InstalledProgramUsesOnlyItsOwnFiles) {
  TempDir home;
  TempDir scratch;
  fs::path installed = scratch.path() / "lib" / "korvo";
  fs::create_directories(installed);
  fs::copy_file(korvo_binary(), installed / "korvo");
  write_file(installed / "korvo-installed", "");
  Finished run =
      run_program(installed / "korvo", {"--smoke"}, {{"HOME", home.path().string()}, {"LOCALAPPDATA", {}}}, 60s);
  EXPECT_EQ(run.exit_status, 1) << run.output;
  std::string log = read_file(app_folder(home.path()) / "desktop-startup.log");
  EXPECT_NE(log.find((installed / "index.html").string()), std::string::npos) << log;
  EXPECT_EQ(log.find(default_resource_root().string()), std::string::npos) << log;
}

// A release self-check run with a profile folder that does not exist yet,
// named with a trailing separator as release scripts often write it.
struct SelfCheckFixture : ::testing::Test {
  TempDir scratch;
  TempDir home;
  fs::path profile = scratch.path() / "profile" / "new" / "";
  fs::path result = scratch.path() / "result.json";

  Finished run(const fs::path& program, const std::vector<std::string>& arguments = {"--release-smoke"},
               std::chrono::seconds limit = 120s) {
    return run_program(program, arguments,
                       {{"HOME", home.path().string()},
                        {"LOCALAPPDATA", {}},
                        {"IZARO_SMOKE_PROFILE", profile.string()},
                        {"IZARO_SMOKE_RESULT", result.string()}},
                       limit);
  }
};

TEST_F(SelfCheckFixture, PassingRunWritesItsResultAndEndsWithZero) {
  Finished finished = run(korvo_binary());
  EXPECT_EQ(finished.exit_status, 0) << finished.output;
  ASSERT_TRUE(fs::exists(result)) << finished.output;
  std::string text = read_file(result);
  EXPECT_EQ(text.back(), '}');
  json::Json outcome = json::parse(text);
  EXPECT_EQ(text, json::dump_indented(outcome));
  ASSERT_EQ(outcome["ok"], true) << text;
  EXPECT_EQ(keys_of(outcome), (std::vector<std::string>{"ok", "product", "webview2", "database", "footer"}));
  EXPECT_EQ(outcome["product"], "korvo");
  EXPECT_EQ(outcome["webview2"], true);
  fs::path canonical_profile = fs::canonical(profile);
  EXPECT_EQ(fs::path(outcome["database"].get<std::string>()), app_folder(canonical_profile) / "data" / "korvo.db");
  EXPECT_NE(outcome["footer"].get<std::string>().find("KORVO · v3.1"), std::string::npos) << text;
  EXPECT_TRUE(fs::is_directory(profile / "webview-cache"));
  EXPECT_FALSE(fs::exists(app_folder(home.path())));  // nothing lands in the user's own folder
}

TEST_F(SelfCheckFixture, SmokeSwitchEndsBeforeTheWindow) {
  Finished finished = run(korvo_binary(), {"--release-smoke", "--smoke"});
  EXPECT_EQ(finished.exit_status, 0) << finished.output;
  EXPECT_FALSE(fs::exists(result));
  EXPECT_TRUE(fs::exists(app_folder(fs::weakly_canonical(profile)) / "data" / "korvo.db"));
}

TEST_F(SelfCheckFixture, MissingProfileVariableFailsBeforeTheLauncher) {
  Finished finished = run_program(korvo_binary(), {"--release-smoke"},
                                  {{"HOME", home.path().string()},
                                   {"LOCALAPPDATA", {}},
                                   {"IZARO_SMOKE_PROFILE", {}},
                                   {"IZARO_SMOKE_RESULT", result.string()}},
                                  60s);
  EXPECT_NE(finished.exit_status, 0);
  EXPECT_NE(finished.output.find("IZARO_SMOKE_PROFILE"), std::string::npos) << finished.output;
  EXPECT_FALSE(fs::exists(result));
  EXPECT_FALSE(fs::exists(app_folder(home.path())));
}

// A user's own start of the program: the data under `home`, no self-check.
Environment user_start(const fs::path& home) {
  return {{"HOME", home.string()},    {"LOCALAPPDATA", {}},         {"IZARO_SMOKE_PROFILE", {}},
          {"IZARO_SMOKE_RESULT", {}}, {"XDG_ACTIVATION_TOKEN", {}}, {"DESKTOP_STARTUP_ID", {}}};
}

// How many windows titled `title` process `pid` shows.
int windows_of(pid_t pid, const std::string& title) {
  Finished found = run_program("/bin/sh",
                               {"-c", "xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" +
                                          title + "$' 2>/dev/null"},
                               {}, 10s);
  return static_cast<int>(std::count(found.output.begin(), found.output.end(), '\n'));
}

// Waits (up to 60 s) until the window `window` shows the interface: the
// page painted over the plain canvas colour the window opens with, below
// its menu bar. From then on the window's close question is the page's own.
bool shows_interface(const std::string& window) {
  constexpr int MENU_ROWS = 48;
  constexpr std::size_t PAINTED_COLOURS = 24;  // text and the navigation, not one fill
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (colours_shown(window, MENU_ROWS) < PAINTED_COLOURS) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// Waits (up to 10 s) until process `pid` shows no window titled `title`.
bool closed_window(pid_t pid, const std::string& title) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (windows_of(pid, title) > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// A second start brings the running window forward and ends; F1 opens the
// about window; Ctrl+Q asks the real page (nothing unsaved) and closes,
// remembering the geometry.
TEST(DesktopProgram, SecondStartLeavesOneWindowAndCtrlQClosesIt) {
  TempDir home;
  RunningProgram first(korvo_binary(), {}, user_start(home.path()));
  std::string window = window_of(first.pid(), "KORVO", 60s);
  ASSERT_FALSE(window.empty());

  Finished second = run_program(korvo_binary(), {}, user_start(home.path()), 30s);
  EXPECT_EQ(second.exit_status, 0) << second.output;
  EXPECT_EQ(windows_of(first.pid(), "KORVO"), 1);

  send_keys(window, "F1");  // the about window, from the window's keys
  std::string about = window_of(first.pid(), "Par KORVO", 10s);
  EXPECT_FALSE(about.empty());
  if (!about.empty()) {
    send_keys(about, "Escape");
    EXPECT_TRUE(closed_window(first.pid(), "Par KORVO"));
  }

  ASSERT_TRUE(shows_interface(window));
  send_keys(window, "ctrl+q");
  Finished closed = first.finish(30s);
  EXPECT_EQ(closed.exit_status, 0) << closed.output;
  json::Json state = json::parse(read_file(app_folder(home.path()) / "window-state.json"));
  EXPECT_EQ(state["width"], 1400) << state;
  EXPECT_FALSE(fs::exists(app_folder(home.path()) / "korvo.sock"));
}

// A logout or shutdown ends the program with SIGTERM: it closes as by the
// window's close, keeping the window's place and removing its socket.
TEST(DesktopProgram, TerminationEndsTheProgramAsTheWindowsClose) {
  TempDir home;
  RunningProgram korvo(korvo_binary(), {}, user_start(home.path()));
  ASSERT_FALSE(window_of(korvo.pid(), "KORVO", 60s).empty());
  ASSERT_TRUE(fs::exists(app_folder(home.path()) / "korvo.sock"));
  ::kill(korvo.pid(), SIGTERM);
  Finished finished = korvo.finish(30s);
  EXPECT_EQ(finished.exit_status, 0) << finished.output;
  ASSERT_TRUE(fs::exists(app_folder(home.path()) / "window-state.json"));
  EXPECT_EQ(json::parse(read_file(app_folder(home.path()) / "window-state.json"))["width"], 1400);
  EXPECT_FALSE(fs::exists(app_folder(home.path()) / "korvo.sock"));
}

// What a kill during a PDF save left is swept at the next start, by its
// own names: the print folder's files and, in the home folder, the hidden
// work files of a save (older versions printed into one of those); a file
// of the user's, or one a save may be writing right now, stays.
TEST(DesktopProgram, StartSweepsTheLeftoversOfAKilledPdfSave) {
  TempDir home;
  fs::path printing = app_folder(home.path()) / "printing";
  fs::create_directories(printing);
  auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::vector<fs::path> swept = {home.path() / ".izaro-pdf-Ab12Cd.pdf", home.path() / ".izaro-pdf-Zz9Yy8",
                                 printing / "print-Qw3Er5.pdf"};
  std::vector<fs::path> kept = {home.path() / ".izaro-pdf-notes.txt", home.path() / ".izaro-pdf-Ab12Cd.pdf.old",
                                home.path() / "izaro-pdf-Ab12Cd.pdf", home.path() / ".izaro-pdf-Fresh1.pdf"};
  for (const auto& file : swept) std::ofstream{file};
  for (const auto& file : kept) std::ofstream{file} << "the user's";
  for (const auto& file : swept) fs::last_write_time(file, an_hour_ago);
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) fs::last_write_time(kept[i], an_hour_ago);

  RunningProgram korvo(korvo_binary(), {}, user_start(home.path()));
  ASSERT_FALSE(window_of(korvo.pid(), "KORVO", 60s).empty());
  ::kill(korvo.pid(), SIGTERM);
  EXPECT_EQ(korvo.finish(30s).exit_status, 0);
  for (const auto& file : swept) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

// A database that cannot be opened: the start shows its dialog; its first
// (default) answer restores the newest backup and the window opens on it.
TEST(DesktopProgram, CorruptDatabaseDialogRestoresTheNewestBackup) {
  TempDir home;
  ASSERT_EQ(run_program(korvo_binary(), {"--smoke"}, user_start(home.path()), 60s).exit_status, 0);
  ServiceConfig config{default_resource_root(), app_folder(home.path()), visual::ASSETS};
  fs::path archive = data_safety::create_backup_file(config, data_safety::BackupKind::manual);
  std::string garbage(8192, 'g');
  std::ofstream(config.db(), std::ios::binary | std::ios::trunc) << garbage;

  RunningProgram korvo(korvo_binary(), {}, user_start(home.path()));
  std::string dialog = window_of(korvo.pid(), "KORVO", 60s);
  ASSERT_FALSE(dialog.empty());
  send_keys(dialog, "Return");
  std::string window;
  for (int attempt = 0; attempt < 100 && (window.empty() || window == dialog); ++attempt) {
    window = window_of(korvo.pid(), "KORVO", 10s);
    if (window == dialog) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(window, dialog);
  ASSERT_TRUE(shows_interface(window));
  send_keys(window, "ctrl+q");
  Finished finished = korvo.finish(30s);
  EXPECT_EQ(finished.exit_status, 0) << finished.output;
  EXPECT_EQ(table_names(config.db()).empty(), false);
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(config.db().parent_path())) {
    if (entry.path().filename().string().starts_with("korvo-bojata-")) kept += read_file(entry.path()) == garbage;
  }
  EXPECT_EQ(kept, 1);
  EXPECT_TRUE(fs::exists(archive));
}

// A data folder that cannot be written: the dialog tells it and the program
// ends with a failure, its log written.
TEST(DesktopProgram, UnwritableDataFolderDialogEndsTheProgram) {
  TempDir home;
  fs::create_directories(app_folder(home.path()));
  std::ofstream(app_folder(home.path()) / "data") << "a file where the folder belongs";
  RunningProgram korvo(korvo_binary(), {}, user_start(home.path()));
  std::string dialog = window_of(korvo.pid(), "KORVO", 60s);
  ASSERT_FALSE(dialog.empty());
  send_keys(dialog, "Escape");
  Finished finished = korvo.finish(30s);
  EXPECT_EQ(finished.exit_status, 1) << finished.output;
  EXPECT_NE(read_file(app_folder(home.path()) / "desktop-startup.log").find("data folder"), std::string::npos);
}

// The release self-check of an interface whose script is garbage and whose
// style sheet is gone fails: the server's parts arrive, the page never starts.
TEST(DesktopProgram, SelfCheckFailsWhenThePageScriptIsBroken) {
  TempDir scratch;
  fs::path package = scratch.path() / "package";
  fs::create_directories(package);
  fs::copy(default_resource_root() / "index.html", package / "index.html");
  fs::copy(default_resource_root() / "static", package / "static", fs::copy_options::recursive);
  std::ofstream(package / "static" / "app.js", std::ios::trunc) << "this is not a script {{{";
  fs::remove(package / "static" / "korvo.css");
  fs::path profile = scratch.path() / "profile";
  fs::path result = scratch.path() / "result.json";
  ::setenv("IZARO_SMOKE_PROFILE", profile.c_str(), 1);
  ::setenv("IZARO_SMOKE_RESULT", result.c_str(), 1);

  auto shell = desktop::release_smoke_startup(desktop::make_platform_shell(), {"--release-smoke"}, 4s);
  desktop::LaunchOptions options;
  options.resource_root = package;
  ASSERT_EQ(desktop::launch(*shell, {"--release-smoke"}, options), 0);
  json::Json outcome = json::parse(read_file(result));
  EXPECT_EQ(outcome["ok"], false) << outcome;
  EXPECT_NE(outcome.value("error", "").find("the page's script did not start"), std::string::npos) << outcome;
}

}  // namespace
}  // namespace korvo::testing
