// What a backup, restore or import leaves when its process ends part-way:
// the start-up cleanup removes it by the service's own names, never what a
// running process still works on or what is not the service's; and a list
// never shows an archive that is still being written.
#include "korvo/server/data_safety/leftovers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "korvo/server/data_safety/backup_archive.hpp"
#include "tests/data_safety/safety_fixtures.hpp"

namespace korvo::testing::safety {
namespace {

// No process has this id (ids stay below 2^22 on Linux).
const std::string GONE = "999999999";

TEST_F(SafetyTest, StartUpCleanupRemovesOnlyWhatEndedProcessesLeft) {
  const std::string running = std::to_string(::getpid());
  const std::string parent = std::to_string(::getppid());
  fs::path tmp = fs::temp_directory_path();
  fs::path data = db().parent_path();
  fs::path automatic = korvo::testing::current_service().config().automatic_backups();
  fs::create_directories(backups());
  std::string real_archive = service().request("POST", "/api/backups").json()["backup"]["name"];

  struct Case {
    fs::path path;
    bool folder;
    std::string content;
    bool removed;
  };
  const std::vector<Case> cases = {
      // Work folders of an ended process, and of running ones.
      {tmp / ("korvo-backup-" + GONE + "-Ab12Cd"), true, "", true},
      {tmp / ("korvo-restore-" + GONE + "-Zz9Yy8"), true, "", true},
      {tmp / ("korvo-backup-" + running + "-Ab12Cd"), true, "", false},
      {tmp / ("korvo-restore-" + parent + "-Ab12Cd"), true, "", false},
      // Named otherwise: not the service's to remove.
      {tmp / "korvo-backup-Ab12Cd", true, "", false},
      {tmp / ("korvo-backups-" + GONE + "-Ab12Cd"), true, "", false},
      {tmp / ("korvo-backup-" + GONE + "-Ab12Cd.txt"), false, "x", false},
      // Archives being written by an ended process, and by this one.
      {backups() / ("korvo-partial-" + GONE + "-1.zip"), false, "PK", true},
      {backups() / ("korvo-partial-" + GONE + "-1.zip.Qw3rTy"), false, "PK", true},
      {backups() / ("korvo-partial-" + running + "-99.zip"), false, "PK", false},
      // The same in the automatic backups folder, and an import's body.
      {automatic / ("korvo-partial-" + GONE + "-3.zip"), false, "PK", true},
      {automatic / ("korvo-partial-" + running + "-3.zip"), false, "PK", false},
      {data / ("korvo-import-" + GONE + "-Ab12Cd"), false, "{", true},
      {data / ("korvo-import-" + running + "-Ab12Cd"), false, "{", false},
      // An export file that a killed process had not yet unlinked; a file
      // the user downloaded is named like the export, not like its file.
      {data / ("korvo-exporting-" + GONE + "-Ab12Cd"), false, "{", true},
      {data / ("korvo-exporting-" + running + "-Ab12Cd"), false, "{", false},
      {data / "korvo-export-20250307-140509.json", false, "{", false},
      // The record of kinds being replaced: no writer holds the lock.
      {backups() / ".korvo-backup-kinds-Ab12Cd", false, "{", true},
      {backups() / ".korvo-backup-kinds-Ab12C", false, "{", false},
      {backups() / ".korvo-backup-kinds-Ab12Cd.bak", false, "{", false},
      // What earlier versions left: a claimed but empty name, libzip's file.
      {backups() / "korvo-backup-20250101-000000.zip", false, "", true},
      {backups() / "korvo-backup-20250101-000001-2.zip.AbC123", false, "PK", true},
      {data / "korvo.restore.tmp", false, "SQLite format 3", true},
      // Archives and other files stay.
      {backups() / "korvo-backup-20250101-000002.zip", false, "not empty", false},
      {backups() / "korvo-backup-old.zip", false, "", false},
      {backups() / "notes.txt", false, "", false},
      {backups() / "korvo-backup-20250101-000003.zip.bak", false, "", false},
  };
  for (const auto& c : cases) {
    if (c.folder) {
      fs::create_directories(c.path);
      write_file(c.path / "korvo.db", "x");
    } else {
      write_file(c.path, c.content);
    }
  }

  data_safety::remove_leftovers(korvo::testing::current_service().config());

  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
  }
  EXPECT_TRUE(fs::exists(backups() / real_archive));
  EXPECT_TRUE(fs::exists(db()));
  // No empty archive is listed under a backup name any more.
  Json list = service().get("/api/backups").json();
  for (const auto& entry : list) {
    if (data_safety::is_backup_name(entry["name"].get<std::string>())) {
      EXPECT_GT(entry["size"].get<std::uint64_t>(), 0u) << entry;
    }
  }
}

TEST_F(SafetyTest, ListNeverShowsAnArchiveBeingWritten) {
  seed_all_tables();
  // Enough rows that writing an archive takes a while.
  service().sql(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
      "INSERT INTO objects(name, created_at) SELECT 'Objekts ' || i || ' ' || hex(randomblob(16)), 'x' FROM n");
  std::atomic<bool> done{false};
  std::vector<std::string> incomplete;
  std::thread lister([&] {
    while (!done) {
      Json list = service().get("/api/backups").json();
      for (const auto& entry : list) {
        if (entry["size"].get<std::uint64_t>() == 0) incomplete.push_back(entry["name"]);
      }
    }
  });
  for (int i = 0; i < 8; ++i) ASSERT_EQ(service().request("POST", "/api/backups").status, 201);
  done = true;
  lister.join();
  EXPECT_TRUE(incomplete.empty()) << incomplete.size() << " listings showed an empty archive, e.g. "
                                  << incomplete.front();
  std::vector<std::string> files = backup_files();
  EXPECT_EQ(files.size(), 8u) << "no partial file stays";
  for (const auto& name : files) EXPECT_TRUE(name.starts_with("korvo-backup-")) << name;
}

}  // namespace
}  // namespace korvo::testing::safety
