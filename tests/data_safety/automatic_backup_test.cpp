// The automatic backup and the kinds of archives: one automatic archive a
// day in the automatic backups folder, made once even when two starts race;
// the pruning there that keeps the newest 30 and never touches the backups
// folder; automatic archives of an earlier version gathered from the backups
// folder; the kind of every entry of GET /api/backups and GET
// /api/automatic-backups; restoring and deleting an automatic archive; and
// the record beside the archives as Python's json module reads it.
#include "korvo/server/data_safety/automatic_backup.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "korvo/server/data_safety/backup_archive.hpp"
#include "korvo/server/data_safety/backup_kinds.hpp"
#include "korvo/server/store/local_time.hpp"
#include "tests/data_safety/safety_fixtures.hpp"

namespace korvo::testing::safety {
namespace {

using data_safety::BackupKind;

// Builds a moment from local calendar parts, since the archive names carry local time. Years count
// from 1900 and months from 0 in std::tm. The value -1 leaves the question of summer time to
// mktime, which also carries over days past the end of a month: day 33 of December is 2 January.
// The pruning test relies on that.
std::time_t local_moment(int year, int month, int day, int hour) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

// The configuration of the running test service, so that direct calls into data_safety and
// requests over HTTP work on the same backups folder.
const ServiceConfig& config() { return korvo::testing::current_service().config(); }

// name -> kind as GET /api/backups (or another list) tells them.
std::map<std::string, std::string> listed_kinds(const TestService& service, const std::string& list = "/api/backups") {
  std::map<std::string, std::string> kinds;
  for (const auto& entry : service.get(list).json()) kinds[entry["name"]] = entry["kind"];
  return kinds;
}

std::map<std::string, std::string> automatic_kinds(const TestService& service) {
  return listed_kinds(service, "/api/automatic-backups");
}

// Keeps the map's order. As the names carry date and time from the largest unit to the smallest,
// the result runs from the oldest archive to the newest, and front() and back() can be used that
// way.
std::vector<std::string> names_of_kind(const std::map<std::string, std::string>& kinds, const std::string& kind) {
  std::vector<std::string> names;
  for (const auto& [name, listed] : kinds) {
    if (listed == kind) names.push_back(name);
  }
  return names;
}

TEST_F(SafetyTest, OneAutomaticBackupADay) {
  struct Row {
    const char* moment;
    std::time_t now;
    bool makes;
  };
  const std::vector<Row> rows = {
      {"first start on 14 March", local_moment(2025, 3, 14, 8), true},
      {"a later start that day", local_moment(2025, 3, 14, 17), false},
      {"first start on 15 March", local_moment(2025, 3, 15, 0), true},
      {"back on 14 March (a clock set back)", local_moment(2025, 3, 14, 23), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.moment);
    auto outcome = data_safety::make_daily_backup(config(), row.now);
    EXPECT_EQ(outcome.made.has_value(), row.makes);
    if (outcome.made) {
      EXPECT_EQ(outcome.made->filename().string().substr(0, 21),
                "korvo-backup-" + store::local_time_text(row.now, "%Y%m%d"));
    }
    EXPECT_TRUE(outcome.removed.empty());
  }
  auto kinds = automatic_kinds(service());
  EXPECT_EQ(names_of_kind(kinds, "automatic").size(), 2u) << json::dump_api(Json(kinds));
  EXPECT_EQ(kinds.size(), 2u);
  // The backups folder holds what the user made, and so far nothing.
  EXPECT_EQ(service().get("/api/backups").json(), Json::array());
  EXPECT_TRUE(backup_files().empty());
}

TEST_F(SafetyTest, AManualOrSafetyBackupIsNotTheDaysAutomaticOne) {
  std::time_t today = std::time(nullptr);
  // Both archives are made now, so they carry today's date. The daily backup must still be made,
  // which shows that it goes by the kind and not by the date in the name.
  ASSERT_EQ(service().request("POST", "/api/backups").status, 201);
  data_safety::create_backup_file(config());  // a safety backup, as restore and import make it
  EXPECT_TRUE(data_safety::make_daily_backup(config(), today).made.has_value());
}

TEST_F(SafetyTest, TwoStartsAtOnceMakeOneAutomaticBackup) {
  constexpr int STARTS = 6;
  std::time_t now = local_moment(2025, 3, 14, 9);
  std::vector<std::thread> starts;
  std::vector<int> made(STARTS, 0);
  for (int i = 0; i < STARTS; ++i) {
    starts.emplace_back([&, i] { made[i] = data_safety::make_daily_backup(config(), now).made ? 1 : 0; });
  }
  for (auto& start : starts) start.join();
  EXPECT_EQ(std::count(made.begin(), made.end(), 1), 1);
  EXPECT_EQ(names_of_kind(automatic_kinds(service()), "automatic").size(), 1u);
  EXPECT_EQ(leftover_temp_dirs(), 0);
  for (const auto& item : fs::directory_iterator(config().automatic_backups())) {
    EXPECT_TRUE(data_safety::is_backup_name(item.path().filename().string())) << "no partial file: " << item.path();
  }
}

TEST_F(SafetyTest, PruningKeepsTheNewestThirtyAutomaticArchivesAndEveryOtherKind) {
  // 33 automatic archives of earlier days (from 1 December 2024), each a real
  // archive; manual and safety archives older than all of them; and one
  // that an earlier version made, which the record does not name.
  std::vector<std::string> automatic;
  for (int day = 1; day <= 33; ++day) {
    auto made =
        data_safety::create_backup_file_if(config(), BackupKind::automatic, local_moment(2024, 12, day, 12), {});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->parent_path(), config().automatic_backups());
    automatic.push_back(made->filename().string());
  }
  auto manual = data_safety::create_backup_file_if(config(), BackupKind::manual, local_moment(2024, 1, 1, 12), {});
  auto safety = data_safety::create_backup_file_if(config(), BackupKind::safety, local_moment(2024, 1, 2, 12), {});
  fs::copy_file(*manual, backups() / "korvo-backup-20230101-120000.zip");
  std::vector<std::string> users_files = backup_files();

  auto outcome = data_safety::make_daily_backup(config(), local_moment(2025, 2, 1, 7));
  ASSERT_TRUE(outcome.made);
  // 34 automatic archives with the new one: the four oldest go.
  EXPECT_EQ(outcome.removed, (std::vector<std::string>{automatic[3], automatic[2], automatic[1], automatic[0]}));

  std::vector<std::string> kept = names_of_kind(automatic_kinds(service()), "automatic");
  EXPECT_EQ(kept.size(), data_safety::AUTOMATIC_BACKUPS_KEPT);
  EXPECT_EQ(kept.front(), automatic[4]);
  EXPECT_EQ(kept.back(), outcome.made->filename().string());
  auto kinds = listed_kinds(service());
  EXPECT_EQ(names_of_kind(kinds, "safety"), std::vector<std::string>{safety->filename().string()});
  EXPECT_EQ(names_of_kind(kinds, "manual"),
            (std::vector<std::string>{"korvo-backup-20230101-120000.zip", manual->filename().string()}));
  EXPECT_EQ(backup_files(), users_files) << "nothing in the backups folder is pruned";
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(config().automatic_backups() / automatic[i]));

  // The next start that day removes nothing more.
  EXPECT_TRUE(data_safety::make_daily_backup(config(), local_moment(2025, 2, 1, 18)).removed.empty());
}

// Archives that an earlier version made by itself lie in the backups folder,
// marked automatic in the record: the next start moves them to the automatic
// folder and leaves the user's own where they are.
TEST_F(SafetyTest, AutomaticArchivesOfAnEarlierVersionMoveToTheirOwnFolder) {
  std::string manual = service().request("POST", "/api/backups").json()["backup"]["name"];
  fs::path archive = backups() / manual;
  const std::vector<std::string> earlier = {"korvo-backup-20250101-080000.zip", "korvo-backup-20250102-080000.zip"};
  auto record = data_safety::read_backup_kinds(backups());
  for (const auto& name : earlier) {
    fs::copy_file(archive, backups() / name);
    record[name] = BackupKind::automatic;
  }
  fs::copy_file(archive, backups() / "korvo-backup-20200101-000000.zip");  // named by no record: manual
  {
    data_safety::BackupFolderLock lock(backups(), data_safety::BackupFolderLock::Mode::exclusive);
    data_safety::write_backup_kinds(backups(), record);
  }
  // One of their names is taken in the automatic folder already.
  fs::create_directories(config().automatic_backups());
  write_file(config().automatic_backups() / earlier[1], "an archive of that name");

  auto outcome = data_safety::make_daily_backup(config(), local_moment(2025, 2, 1, 7));
  EXPECT_EQ(outcome.moved, earlier);
  EXPECT_EQ(listed_kinds(service()),
            (std::map<std::string, std::string>{{manual, "manual"}, {"korvo-backup-20200101-000000.zip", "manual"}}));
  auto automatic = automatic_kinds(service());
  EXPECT_EQ(automatic.count(earlier[0]), 1u);
  EXPECT_EQ(automatic.count("korvo-backup-20250102-080000-2.zip"), 1u) << "the next free name of its moment";
  EXPECT_EQ(automatic.count(outcome.made->filename().string()), 1u);
  for (const auto& name : earlier) EXPECT_EQ(data_safety::read_backup_kinds(backups()).count(name), 0u);

  // A later start finds nothing more to move.
  EXPECT_TRUE(data_safety::make_daily_backup(config(), local_moment(2025, 2, 1, 18)).moved.empty());
}

TEST_F(SafetyTest, EveryListedArchiveTellsItsKind) {
  std::string manual = service().request("POST", "/api/backups").json()["backup"]["name"];
  auto restored = service().request("POST", "/api/backups/" + manual + "/restore");
  ASSERT_EQ(restored.status, 200) << restored.body;
  std::string safety = restored.json()["safety_backup"];
  auto automatic = data_safety::make_daily_backup(config(), std::time(nullptr)).made;
  ASSERT_TRUE(automatic);
  write_file(backups() / "korvo-backup-20200101-000000.zip", "an archive of an earlier version");

  auto kinds = listed_kinds(service());
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{
                       {manual, "manual"}, {safety, "safety"}, {"korvo-backup-20200101-000000.zip", "manual"}}));
  EXPECT_EQ(automatic_kinds(service()),
            (std::map<std::string, std::string>{{automatic->filename().string(), "automatic"}}));

  // Deleting an archive takes it out of the record too.
  ASSERT_EQ(service().del("/api/backups/" + safety).status, 200);
  EXPECT_EQ(data_safety::read_backup_kinds(backups()).count(safety), 0u);
}

// An automatic archive restores like any other, with its safety backup in
// the backups folder, and is deleted by its own route.
TEST_F(SafetyTest, AnAutomaticArchiveRestoresAndIsDeleted) {
  seed_all_tables();
  Json seeded = all_rows();
  std::string automatic = data_safety::make_daily_backup(config(), std::time(nullptr)).made->filename().string();
  service().sql("DELETE FROM work_expenses");

  auto restored = service().request("POST", "/api/automatic-backups/" + automatic + "/restore");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(all_rows(), seeded);
  std::string safety = restored.json()["safety_backup"];
  EXPECT_EQ(listed_kinds(service()), (std::map<std::string, std::string>{{safety, "safety"}}));

  const std::string missing = "korvo-backup-19990101-000000.zip";
  expect_refusals(
      service(),
      {
          {"POST", "/api/automatic-backups/" + missing + "/restore", nullptr, 400, "Backup fails nav atrasts."},
          {"POST", "/api/automatic-backups/korvo-backup-old.zip/restore", nullptr, 400,
           "Nederīgs backup faila nosaukums."},
          {"DELETE", "/api/automatic-backups/" + missing, nullptr, 404, "Backup fails nav atrasts."},
      });
  ASSERT_EQ(service().del("/api/automatic-backups/" + automatic).status, 200);
  EXPECT_EQ(automatic_kinds(service()), (std::map<std::string, std::string>{}));
}

// The desktop program's recovery of a damaged database takes the newest
// archive of either folder; a folder that cannot be read hides nothing of
// the other.
TEST_F(SafetyTest, TheNewestArchiveOfEitherFolder) {
  fs::path manual = data_safety::create_backup_file(config(), BackupKind::manual);
  fs::path automatic = *data_safety::make_daily_backup(config(), std::time(nullptr)).made;
  auto now = fs::file_time_type::clock::now();
  struct Case {
    const char* label;
    fs::path newer;
    fs::path older;
  };
  for (const auto& c :
       {Case{"the automatic one is newer", automatic, manual}, Case{"the manual one is newer", manual, automatic}}) {
    SCOPED_TRACE(c.label);
    fs::last_write_time(c.newer, now - std::chrono::hours(1));
    fs::last_write_time(c.older, now - std::chrono::hours(2));
    auto newest = data_safety::newest_backup_of_any_kind(config());
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->path, c.newer);
  }
  fs::remove_all(config().automatic_backups());
  write_file(config().automatic_backups(), "not a folder");
  auto newest = data_safety::newest_backup_of_any_kind(config());
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->path, manual);
}

TEST_F(SafetyTest, TheRecordBesideTheArchivesAsAnIndependentReaderSeesIt) {
  KORVO_NEED_PROGRAMS("python3");
  std::string manual = service().request("POST", "/api/backups").json()["backup"]["name"];
  auto automatic = data_safety::make_daily_backup(config(), std::time(nullptr)).made;
  ASSERT_TRUE(automatic);
  const std::string script = R"py(
import fnmatch, json, os, sys, zipfile
folder = sys.argv[1]
record = json.load(open(os.path.join(folder, "korvo-backup-kinds.json"), encoding="utf-8"))
print(record["app"], record["type"], record["version"])
for name, kind in sorted(record["kinds"].items()):
    print(name, kind)
# What an older version lists: the record is no archive; the archives are as they were.
for name in sorted(os.listdir(folder)):
    if fnmatch.fnmatchcase(name, "korvo-backup-*.zip"):
        print(name, zipfile.ZipFile(os.path.join(folder, name)).namelist())
)py";
  ProcessResult result = run_python(script, {backups().string()});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output,
            "KORVO backup-kinds 1\n" + manual + " manual\n" + manual + " ['korvo.db', 'manifest.json']\n");
  result = run_python(script.substr(0, script.find("record =")) + R"py(
for name in sorted(os.listdir(folder)):
    print(name, zipfile.ZipFile(os.path.join(folder, name)).namelist())
)py",
                      {config().automatic_backups().string()});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, automatic->filename().string() + " ['korvo.db', 'manifest.json']\n");
}

TEST_F(SafetyTest, AnUnreadableRecordCountsEveryArchiveAsManualAndIsWrittenAnew) {
  std::string first = service().request("POST", "/api/backups").json()["backup"]["name"];
  write_file(backups() / "korvo-backup-kinds.json", "{ not json");
  EXPECT_EQ(listed_kinds(service()), (std::map<std::string, std::string>{{first, "manual"}}));
  ASSERT_EQ(service().request("POST", "/api/backups").status, 201);
  auto kinds = listed_kinds(service());
  EXPECT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds[first], "manual");
  EXPECT_EQ(names_of_kind(kinds, "manual").size(), 2u) << "the new one is recorded again";
  EXPECT_EQ(data_safety::read_backup_kinds(backups()).size(), 1u);
}

TEST_F(SafetyTest, TheBackgroundRunReportsAFailureWithoutThrowing) {
  // The automatic backups folder is a file: no archive can be made.
  fs::path folder = config().automatic_backups();
  fs::remove_all(folder);
  write_file(folder, "not a folder");
  ::testing::internal::CaptureStderr();
  {
    data_safety::AutomaticBackup run(config());
    run.wait();
  }
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("KORVO: automātisko rezerves kopiju neizdevās izveidot"), std::string::npos) << said;
  fs::remove(folder);

  data_safety::AutomaticBackup second(config());
  second.wait();
  EXPECT_EQ(names_of_kind(automatic_kinds(service()), "automatic").size(), 1u);
}

}  // namespace
}  // namespace korvo::testing::safety
