// The automatic backup and the kinds of archives: one automatic archive a
// day, made once even when two starts race; the pruning that keeps the
// newest 30 automatic archives and never touches another kind; the kind of
// every entry of GET /api/backups; and the record beside the archives as
// Python's json module reads it.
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

// name -> kind as GET /api/backups tells them.
std::map<std::string, std::string> listed_kinds(const TestService& service) {
  // The map orders the entries by name, which makes the comparisons independent of the order of
  // the response.
  std::map<std::string, std::string> kinds;
  for (const auto& entry : service.get("/api/backups").json()) kinds[entry["name"]] = entry["kind"];
  return kinds;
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
  // The rows run in this order on one folder, and each depends on the archives of the rows before.
  // The last one goes back to a day that already has an archive: the rule looks for an archive of
  // that day, not just at the newest one.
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
      // The first 21 characters are the 13 of "korvo-backup-" and the 8 digits of the date. The
      // time that follows is left out of the comparison.
      EXPECT_EQ(outcome.made->filename().string().substr(0, 21),
                "korvo-backup-" + store::local_time_text(row.now, "%Y%m%d"));
    }
    // Two archives are far below the number kept, so nothing may be pruned yet.
    EXPECT_TRUE(outcome.removed.empty());
  }
  auto kinds = listed_kinds(service());
  EXPECT_EQ(names_of_kind(kinds, "automatic").size(), 2u) << json::dump_api(Json(kinds));
  EXPECT_EQ(kinds.size(), 2u);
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
  // The same moment for every thread, so they compete for the same day and would choose names from
  // the same second.
  std::time_t now = local_moment(2025, 3, 14, 9);
  std::vector<std::thread> starts;
  // A vector of int and not of bool: vector<bool> packs its elements into shared words, and
  // threads writing different elements would then race.
  std::vector<int> made(STARTS, 0);
  for (int i = 0; i < STARTS; ++i) {
    // The index is captured by value because the loop changes it while the threads run.
    starts.emplace_back([&, i] { made[i] = data_safety::make_daily_backup(config(), now).made ? 1 : 0; });
  }
  // The results may be read only after every thread has been joined.
  for (auto& start : starts) start.join();
  EXPECT_EQ(std::count(made.begin(), made.end(), 1), 1);
  EXPECT_EQ(names_of_kind(listed_kinds(service()), "automatic").size(), 1u);
  EXPECT_EQ(leftover_temp_dirs(), 0);
  // The losing threads must leave nothing behind: each file in the folder has to carry the name of
  // a finished archive.
  for (const auto& name : backup_files()) EXPECT_TRUE(data_safety::is_backup_name(name)) << "no partial file: " << name;
}

TEST_F(SafetyTest, PruningKeepsTheNewestThirtyAutomaticArchivesAndEveryOtherKind) {
  // 33 automatic archives of earlier days (from 1 December 2024), each a real
  // archive; manual and safety archives older than all of them; and one
  // that an earlier version made, which the record does not name.
  std::vector<std::string> automatic;
  // Days 32 and 33 run over into 1 and 2 January 2025. The names are kept in order of age, so
  // automatic[0] is 1 December.
  for (int day = 1; day <= 33; ++day) {
    auto made =
        data_safety::create_backup_file_if(config(), BackupKind::automatic, local_moment(2024, 12, day, 12), {});
    ASSERT_TRUE(made);
    automatic.push_back(made->filename().string());
  }
  // Both are older than the first automatic archive, so pruning by age alone would take them
  // first.
  auto manual = data_safety::create_backup_file_if(config(), BackupKind::manual, local_moment(2024, 1, 1, 12), {});
  auto safety = data_safety::create_backup_file_if(config(), BackupKind::safety, local_moment(2024, 1, 2, 12), {});
  // A copy under a new name is a real archive that the record does not know. It has to be listed
  // as manual and must survive.
  fs::copy_file(*manual, backups() / "korvo-backup-20230101-120000.zip");

  auto outcome = data_safety::make_daily_backup(config(), local_moment(2025, 2, 1, 7));
  ASSERT_TRUE(outcome.made);
  // 34 automatic archives with the new one: the four oldest go.
  EXPECT_EQ(outcome.removed, (std::vector<std::string>{automatic[3], automatic[2], automatic[1], automatic[0]}));

  auto kinds = listed_kinds(service());
  std::vector<std::string> kept = names_of_kind(kinds, "automatic");
  EXPECT_EQ(kept.size(), data_safety::AUTOMATIC_BACKUPS_KEPT);
  // The oldest archive kept is the fifth one, of 5 December.
  EXPECT_EQ(kept.front(), automatic[4]);
  EXPECT_EQ(kept.back(), outcome.made->filename().string());
  EXPECT_EQ(names_of_kind(kinds, "safety"), std::vector<std::string>{safety->filename().string()});
  EXPECT_EQ(names_of_kind(kinds, "manual"),
            (std::vector<std::string>{"korvo-backup-20230101-120000.zip", manual->filename().string()}));
  // Looks at the folder itself, as an entry missing from the list would not prove that the file is
  // gone.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(backups() / automatic[i]));

  // The next start that day removes nothing more.
  EXPECT_TRUE(data_safety::make_daily_backup(config(), local_moment(2025, 2, 1, 18)).removed.empty());
}

TEST_F(SafetyTest, EveryListedArchiveTellsItsKind) {
  std::string manual = service().request("POST", "/api/backups").json()["backup"]["name"];
  // A restore first makes a safety backup and returns its name, which gives this test an archive
  // of that kind through the public route.
  auto restored = service().request("POST", "/api/backups/" + manual + "/restore");
  ASSERT_EQ(restored.status, 200) << restored.body;
  std::string safety = restored.json()["safety_backup"];
  auto automatic = data_safety::make_daily_backup(config(), std::time(nullptr)).made;
  ASSERT_TRUE(automatic);
  // The content is not a zip file at all. The entry is still listed, and it counts as manual
  // because the record has no kind for it.
  write_file(backups() / "korvo-backup-20200101-000000.zip", "an archive of an earlier version");

  auto kinds = listed_kinds(service());
  // The whole map is compared, so an extra entry would fail too. The four keys also show that
  // archives made moments apart get different names.
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{{manual, "manual"},
                                                       {safety, "safety"},
                                                       {automatic->filename().string(), "automatic"},
                                                       {"korvo-backup-20200101-000000.zip", "manual"}}));

  // Deleting an archive takes it out of the record too.
  ASSERT_EQ(service().del("/api/backups/" + safety).status, 200);
  // Read from the record directly, because the list shows only archives that exist and could hide
  // a stale entry.
  EXPECT_EQ(data_safety::read_backup_kinds(backups()).count(safety), 0u);
}

TEST_F(SafetyTest, TheRecordBesideTheArchivesAsAnIndependentReaderSeesIt) {
  // The skip ends the test here, so a machine without Python reports it as skipped and not as
  // failed.
  if (!python_available()) GTEST_SKIP() << "python3 is not available";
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
  // The script gets the folder as its first argument and uses only Python's standard library, so
  // none of the project's own code takes part in the reading.
  ProcessResult result = run_python(script, {backups().string()});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  std::string a = automatic->filename().string();
  std::string expected = "KORVO backup-kinds 1\n";
  // A std::map orders the names as Python's sorted() does for this plain ASCII text, so the
  // expected lines come in the order the script prints them.
  std::map<std::string, std::string> sorted{{manual, "manual"}, {a, "automatic"}};
  for (const auto& [name, kind] : sorted) expected += name + " " + kind + "\n";
  // The script prints a Python list, hence the brackets and single quotes. The order inside is the
  // order of the entries in the zip file, so the database has to be stored before the manifest.
  for (const auto& [name, kind] : sorted) expected += name + " ['korvo.db', 'manifest.json']\n";
  EXPECT_EQ(result.output, expected);
}

TEST_F(SafetyTest, AnUnreadableRecordCountsEveryArchiveAsManualAndIsWrittenAnew) {
  std::string first = service().request("POST", "/api/backups").json()["backup"]["name"];
  // Replaces the record with text that is not JSON. The listing must go on working, with the
  // archive counted as manual.
  write_file(backups() / "korvo-backup-kinds.json", "{ not json");
  EXPECT_EQ(listed_kinds(service()), (std::map<std::string, std::string>{{first, "manual"}}));
  auto automatic = data_safety::make_daily_backup(config(), std::time(nullptr)).made;
  ASSERT_TRUE(automatic);
  // The new archive can be told as automatic only if the damaged record was replaced by a readable
  // one.
  EXPECT_EQ(listed_kinds(service())[automatic->filename().string()], "automatic");
}

TEST_F(SafetyTest, TheBackgroundRunReportsAFailureWithoutThrowing) {
  // The backups folder is a file: no archive can be made.
  fs::remove_all(backups());
  // A plain file now has the folder's name, so creating an archive in it has to fail whatever
  // rights the test runs with.
  write_file(backups(), "not a folder");
  ::testing::internal::CaptureStderr();
  {
    // The inner block ends the run's lifetime before the captured output is read. wait() returns
    // once the background work is done, so the message is complete by then.
    data_safety::AutomaticBackup run(config());
    run.wait();
  }
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("KORVO: automātisko rezerves kopiju neizdevās izveidot"), std::string::npos) << said;
  // Removes the file in the way. The second run must then succeed, making the folder again, which
  // shows that one failure does not block later runs.
  fs::remove(backups());

  data_safety::AutomaticBackup second(config());
  second.wait();
  EXPECT_EQ(names_of_kind(listed_kinds(service()), "automatic").size(), 1u);
}

}  // namespace
}  // namespace korvo::testing::safety
