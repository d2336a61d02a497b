// The korvo program as a user or a release procedure runs it: "--smoke"
// with its data folder and the release self-check with a passing page, with
// the program's own waits. Their failure cases run in-process with short
// waits (desktop_launcher_test.cpp).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "common_core/core/json.hpp"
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

TEST(DesktopSmoke, SmokeLeavesAnEarlierStartupLogInPlace) {
  TempDir home;
  fs::create_directories(app_folder(home.path()));
  std::ofstream(app_folder(home.path()) / "desktop-startup.log") << "earlier";
  Finished run = run_program(korvo_binary(), {"--smoke"}, {{"HOME", home.path().string()}, {"LOCALAPPDATA", {}}}, 60s);
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(read_file(app_folder(home.path()) / "desktop-startup.log"), "earlier");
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

}  // namespace
}  // namespace korvo::testing
