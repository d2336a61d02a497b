// Backup archives through the API and the archive module: naming with its
// counter, the list, the archive format as an independent zip reader sees
// it, name resolution, deletion, and restore with its failure paths.
#include "korvo/server/data_safety/backup_archive.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "korvo/server/data_safety/zip_archive.hpp"
#include "korvo/server/store/local_time.hpp"
#include "korvo/server/store/settings.hpp"
#include "tests/data_safety/safety_fixtures.hpp"

namespace korvo::testing::safety {
namespace {

using data_safety::ZipMember;

// Both texts are checked twice over: as the "error" member of the API's answers and as what() of
// the exceptions that safe_backup_path throws.
constexpr const char* BAD_NAME = "Nederīgs backup faila nosaukums.";
constexpr const char* NOT_FOUND = "Backup fails nav atrasts.";

// Builds a moment from local calendar parts, since archive names carry local time. std::tm counts
// years from 1900 and months from 0, so March 2025 becomes 125 and 2. The -1 in tm_isdst leaves it
// to mktime to find out whether summer time applies; a fixed 0 would shift summer moments by an
// hour.
std::time_t local_moment(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

// A valid database file with the nine tables, made by the service itself.
fs::path snapshot_of_live_db(const fs::path& folder, const std::string& name) {
  fs::path copy = folder / name;
  // Without an overwrite option copy_file throws when the target exists, so each call in one
  // folder needs a name of its own.
  fs::copy_file(korvo::testing::current_service().config().db(), copy);
  return copy;
}

// A database whose two indexes have swapped root pages: it opens, but the
// integrity check reports missing index rows.
fs::path corrupt_database(const fs::path& folder) {
  fs::path path = snapshot_of_live_db(folder, "corrupt.db");
  store::ClosingConnection c(path);
  c.execute_script(
      "CREATE TABLE probe(a, b); CREATE INDEX probe_a ON probe(a); CREATE INDEX probe_b ON probe(b);"
      "INSERT INTO probe VALUES (1, 'x'), (2, 'y'), (3, 'z');");
  // Both root pages are read before either is changed; reading the second after the first update
  // would give both indexes the same page.
  auto a = c.query_one("SELECT rootpage FROM sqlite_master WHERE name = 'probe_a'")->at("rootpage");
  auto b = c.query_one("SELECT rootpage FROM sqlite_master WHERE name = 'probe_b'")->at("rootpage");
  c.execute_script("PRAGMA writable_schema=ON");
  // Each index now leads to the other's tree: a search in probe_a for the number 1 meets the texts
  // 'x', 'y' and 'z'. The file's pages stay well formed, so opening it succeeds and only a check
  // of indexes against their table finds the damage.
  c.execute("UPDATE sqlite_master SET rootpage = ? WHERE name = 'probe_a'", {b});
  c.execute("UPDATE sqlite_master SET rootpage = ? WHERE name = 'probe_b'", {a});
  c.commit();
  return path;
}

// A database from before the added columns: works with its first eleven
// columns, workers without active, catalog without group_id.
fs::path older_schema_database(const fs::path& folder) {
  fs::path path = folder / "older.db";
  store::ClosingConnection c(path);
  // The few rows are chosen for the restore test below. The catalog row names the group
  // 'Santehnika' while catalog_groups is empty, so the group has to be created, and settings holds
  // just the installation code, so the other settings have to be filled in.
  c.execute_script(R"sql(
    CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE objects (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
                          created_at TEXT NOT NULL);
    CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
                          created_at TEXT NOT NULL);
    CREATE TABLE catalog_groups (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
                                 prefix TEXT NOT NULL UNIQUE COLLATE NOCASE, created_at TEXT NOT NULL,
                                 updated_at TEXT NOT NULL);
    CREATE TABLE catalog (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL UNIQUE COLLATE NOCASE,
                          group_name TEXT NOT NULL, name TEXT NOT NULL, unit TEXT NOT NULL,
                          price REAL NOT NULL DEFAULT 0, active INTEGER NOT NULL DEFAULT 1,
                          use_count INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
    CREATE TABLE works (id INTEGER PRIMARY KEY AUTOINCREMENT, document_id TEXT NOT NULL UNIQUE,
                        revision INTEGER NOT NULL DEFAULT 1, work_date TEXT NOT NULL, address TEXT NOT NULL,
                        notes TEXT NOT NULL DEFAULT '', work_coefficient REAL NOT NULL DEFAULT 1.0,
                        transport_coefficient REAL NOT NULL DEFAULT 1.0, transport_price REAL NOT NULL DEFAULT 0,
                        created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
    CREATE TABLE work_workers (work_id INTEGER NOT NULL REFERENCES works(id) ON DELETE CASCADE,
                               worker_name TEXT NOT NULL, PRIMARY KEY (work_id, worker_name));
    CREATE TABLE work_items (id INTEGER PRIMARY KEY AUTOINCREMENT,
                             work_id INTEGER NOT NULL REFERENCES works(id) ON DELETE CASCADE,
                             catalog_id INTEGER REFERENCES catalog(id), code TEXT NOT NULL, name TEXT NOT NULL,
                             unit TEXT NOT NULL, quantity REAL NOT NULL, unit_price REAL NOT NULL,
                             mechanism INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE work_expenses (id INTEGER PRIMARY KEY AUTOINCREMENT,
                                work_id INTEGER NOT NULL REFERENCES works(id) ON DELETE CASCADE,
                                description TEXT NOT NULL, amount REAL NOT NULL);
    INSERT INTO settings VALUES ('installation_code', 'OLD001');
    INSERT INTO workers(id, name, created_at) VALUES (3, 'Pēteris', '2020-01-01T08:00:00');
    INSERT INTO catalog(id, code, group_name, name, unit, price, created_at, updated_at)
      VALUES (1, 'san.1', 'Santehnika', 'Caurule', 'm', 10, '2020-01-01T08:00:00', '2020-01-01T08:00:00');
    INSERT INTO works(id, document_id, work_date, address, created_at, updated_at)
      VALUES (9, 'KV-OLD001-2020-00001', '2020-01-02', 'Vecā iela 2', '2020-01-02T09:00:00', '2020-01-02T09:00:00');
  )sql");
  c.commit();
  return path;
}

std::vector<std::string> column_names(const std::string& table) {
  std::vector<std::string> names;
  store::ClosingConnection c = korvo::testing::test_db().connect();
  for (const auto& row : c.query("PRAGMA table_info(" + table + ")")) names.push_back(row["name"].get<std::string>());
  return names;
}

// ---------------------------------------------------------------- naming

TEST(BackupNames, TheRuleOfRestoreAndDelete) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // The accepted form is eight digits, a hyphen, six digits and an optional hyphen with a counter
  // of digits, then lower-case ".zip". The whole name has to match: a leading "x", a trailing "x"
  // or a second counter spoils it.
  const Case cases[] = {
      {"korvo-backup-20250314-093005.zip", true},       {"korvo-backup-20250314-093005-2.zip", true},
      {"korvo-backup-20250314-093005-12345.zip", true}, {"korvo-backup-old.zip", false},
      {"korvo-backup-20250314-093005.ZIP", false},      {"korvo-backup-2025031-093005.zip", false},
      {"korvo-backup-20250314-09300.zip", false},       {"korvo-backup-20250314093005.zip", false},
      {"korvo-backup-20250314-093005-.zip", false},     {"korvo-backup-20250314-093005-x.zip", false},
      {"korvo-backup-20250314-093005-2-3.zip", false},  {"xkorvo-backup-20250314-093005.zip", false},
      {"korvo-backup-20250314-093005.zipx", false},     {"korvo-backup-2025031a-093005.zip", false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(data_safety::is_backup_name(row.name), row.accepted) << row.name;
  }
}

TEST_F(SafetyTest, NameCounterWithinOneSecond) {
  std::time_t moment = local_moment(2025, 3, 14, 9, 30, 5);
  fs::create_directories(backups());
  // Each round takes the expected name by writing a file of that name, which pushes the next round
  // one further. The first name has no counter and the second starts at 2, so there is no "-1".
  for (const char* expected : {"korvo-backup-20250314-093005.zip", "korvo-backup-20250314-093005-2.zip",
                               "korvo-backup-20250314-093005-3.zip"}) {
    std::string name = data_safety::backup_name_at(korvo::testing::current_service().config(), moment);
    EXPECT_EQ(name, expected);
    write_file(backups() / name, "");
  }
  // Anything of the name counts as taken, a folder too.
  fs::create_directory(backups() / "korvo-backup-20250314-093005-4.zip");
  EXPECT_EQ(data_safety::backup_name_at(korvo::testing::current_service().config(), moment),
            "korvo-backup-20250314-093005-5.zip");
}

TEST_F(SafetyTest, ConcurrentCreationsNeverShareAName) {
  constexpr int CREATORS = 8;
  // Each thread writes only the slot of its own index, so the vectors need no lock. They keep
  // their size while the threads run, and are read after the joins.
  std::vector<fs::path> made(CREATORS);
  std::vector<std::string> failures(CREATORS);
  std::vector<std::thread> threads;
  for (int i = 0; i < CREATORS; ++i) {
    threads.emplace_back([&, i] {
      // An exception that leaves a thread's function ends the whole test program through
      // std::terminate. Its text is kept instead and compared with the empty string after the
      // joins.
      try {
        made[i] = data_safety::create_backup_file(korvo::testing::current_service().config());
      } catch (const std::exception& error) {
        failures[i] = error.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> names;
  for (int i = 0; i < CREATORS; ++i) {
    EXPECT_EQ(failures[i], "");
    names.insert(made[i].filename().string());
    EXPECT_TRUE(data_safety::is_backup_name(made[i].filename().string())) << made[i];
  }
  // The set drops duplicates, so eight entries mean eight different names. Two creators sharing a
  // name would leave seven.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(CREATORS));
  // Only the archives themselves: no placeholder or zip writer's temporary file stays.
  EXPECT_EQ(backup_files(), std::vector<std::string>(names.begin(), names.end()));
  EXPECT_EQ(leftover_temp_dirs(), 0);
  // Distinct names alone would not show an archive that another creator had partly overwritten, so
  // the database is unpacked from each one. The target carries the archive's name to keep the
  // unpacked files apart.
  for (const auto& path : made) {
    fs::path extracted = fs::path(service().data_root()) / ("check-" + path.filename().string());
    EXPECT_TRUE(data_safety::extract_zip_member(path, "korvo.db", extracted)) << path;
  }
}

// ---------------------------------------------------------------- list and create

TEST_F(SafetyTest, ListIsNewestFirstAndShowsForeignNames) {
  // The list has to cope with a missing folder: it answers an empty array, not an error.
  fs::remove_all(backups());
  auto empty = service().get("/api/backups");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "[]");
  EXPECT_TRUE(fs::is_directory(backups())) << "the listing creates the folder";

  // The content is seven bytes long, which the size check on this entry relies on further down.
  write_file(backups() / "korvo-backup-old.zip", "foreign");
  write_file(backups() / "notes.txt", "x");
  write_file(backups() / "korvo-backup-20250101-000000.ZIP", "x");
  // The times set back by one and two hours fix the order: both new archives come first, then this
  // file, then the folder.
  fs::last_write_time(backups() / "korvo-backup-old.zip", fs::file_time_type::clock::now() - std::chrono::hours(1));
  // The wildcard names entries, not only files: a folder of such a name is listed too.
  fs::create_directory(backups() / "korvo-backup-folder.zip");
  fs::last_write_time(backups() / "korvo-backup-folder.zip", fs::file_time_type::clock::now() - std::chrono::hours(2));

  auto first = service().request("POST", "/api/backups");
  auto second = service().request("POST", "/api/backups");
  ASSERT_EQ(first.status, 201) << first.body;
  ASSERT_EQ(second.status, 201) << second.body;
  Json created = second.json();
  EXPECT_EQ(created.at("ok"), true);
  std::vector<std::string> keys;
  // The keys are gathered in the order the answer gives them, so the comparison covers their order
  // as well as their names.
  for (const auto& [key, value] : created.at("backup").items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "size", "created_at"}));
  std::string second_name = created["backup"]["name"];
  EXPECT_EQ(created["backup"]["size"], fs::file_size(backups() / second_name));

  Json list = service().get("/api/backups").json();
  // The two new archives, korvo-backup-old.zip and the folder make four. The text file and the
  // name ending in upper-case ".ZIP" do not match the wildcard.
  ASSERT_EQ(list.size(), 4u) << list;
  // Both archives may be made within one second, and the later one must still come first.
  EXPECT_EQ(list[0]["name"], second_name);
  EXPECT_EQ(list[1]["name"], first.json()["backup"]["name"]);
  EXPECT_EQ(list[2]["name"], "korvo-backup-old.zip");
  EXPECT_EQ(list[2]["size"], 7);
  EXPECT_EQ(list[3]["name"], "korvo-backup-folder.zip");
  const std::regex local_stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})");
  for (const auto& entry : list) {
    keys.clear();
    for (const auto& [key, value] : entry.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "created_at", "size", "kind"}));
    EXPECT_TRUE(std::regex_match(entry["created_at"].get<std::string>(), local_stamp)) << entry;
  }
  // The time shown is the file's modification time in local form, not the moment written in its
  // name, so a foreign name without a moment can have one too.
  EXPECT_EQ(list[0]["created_at"],
            store::local_time_text(store::modification_time(backups() / second_name), "%Y-%m-%dT%H:%M:%S"));

  // Listed, but neither restored nor deleted.
  auto restore = service().request("POST", "/api/backups/korvo-backup-old.zip/restore");
  EXPECT_EQ(restore.status, 400);
  EXPECT_EQ(restore.json()["error"], BAD_NAME);
  auto removal = service().del("/api/backups/korvo-backup-old.zip");
  EXPECT_EQ(removal.status, 400);
  EXPECT_EQ(removal.json()["error"], BAD_NAME);
  EXPECT_TRUE(fs::exists(backups() / "korvo-backup-old.zip"));
  EXPECT_EQ(service().get("/api/backups").json().size(), 4u) << "a refused name makes no safety backup";
}

TEST_F(SafetyTest, ArchiveFormatAsAnIndependentReaderSeesIt) {
  KORVO_NEED_PROGRAMS("python3");
  // The seeded rows give the script known values to find in the unpacked database: object 1 with
  // its name and work 7 with the total 57.18.
  seed_all_tables();
  auto created = service().request("POST", "/api/backups");
  ASSERT_EQ(created.status, 201) << created.body;
  fs::path archive = backups() / created.json()["backup"]["name"].get<std::string>();
  EXPECT_EQ(leftover_temp_dirs(), 0);

  // testzip reads each member and checks its CRC. The two flag bits tell the deflate level, with
  // zero for normal. Zip times count in steps of two seconds, so the stamp may differ from the
  // file's time by up to four. The manifest is compared byte for byte with what Python's
  // json.dumps writes at indent 2, so spacing, key order and unescaped letters matter.
  const std::string script = R"py(
import datetime, json, os, sqlite3, sys, tempfile, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path) as archive:
    assert archive.testzip() is None
    assert archive.comment == b"", archive.comment
    infos = archive.infolist()
    assert [i.filename for i in infos] == ["korvo.db", "manifest.json"], [i.filename for i in infos]
    for info in infos:
        assert info.compress_type == zipfile.ZIP_DEFLATED, (info.filename, info.compress_type)
        assert (info.flag_bits >> 1) & 3 == 0, "not the normal compression level"
        assert not info.is_dir()
    stamp = datetime.datetime(*archive.getinfo("korvo.db").date_time)
    made = datetime.datetime.fromtimestamp(os.path.getmtime(path))
    assert abs((made - stamp).total_seconds()) <= 4, (stamp, made)
    raw = archive.read("manifest.json")
    manifest = json.loads(raw.decode("utf-8"))
    assert list(manifest) == ["app", "type", "version", "created_at"], list(manifest)
    assert manifest["app"] == "KORVO" and manifest["type"] == "backup" and manifest["version"] == 1
    datetime.datetime.strptime(manifest["created_at"], "%Y-%m-%dT%H:%M:%S")
    assert raw == json.dumps(manifest, indent=2, ensure_ascii=False).encode("utf-8"), raw
    folder = tempfile.mkdtemp()
    archive.extract("korvo.db", folder)
db = sqlite3.connect(os.path.join(folder, "korvo.db"))
assert db.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
tables = {row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type='table'")}
assert {"works", "catalog", "objects", "workers", "settings", "work_items", "work_workers",
        "work_expenses", "catalog_groups"} <= tables, tables
assert db.execute("SELECT name FROM objects WHERE id = 1").fetchone()[0] == "Rīgas nams"
assert db.execute("SELECT total FROM works WHERE id = 7").fetchone()[0] == 57.18
print("ok")
)py";
  auto checked = run_python(script, {archive.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  // The script prints "ok" as its last step, after its assertions; a failed one ends it earlier
  // with a traceback and a non-zero exit code.
  EXPECT_EQ(checked.output, "ok\n");
  // A second independent reader tests the archive. The single quotes keep a path with spaces in
  // one piece for the shell.
  EXPECT_EQ(std::system(("unzip -tq '" + archive.string() + "' >/dev/null").c_str()), 0);
}

// ---------------------------------------------------------------- names and deletion

TEST_F(SafetyTest, RequestedNamesResolveToTheirLastComponent) {
  fs::create_directories(backups());
  const std::string name = "korvo-backup-20250314-093005-12.zip";
  write_file(backups() / name, "x");
  struct Case {
    std::string raw;
    std::string outcome;  // "ok", "bad" or "missing"
  };
  // The names are written as they arrive in a URL. "..%2F..%2Fbackups%2F" decodes to a path, of
  // which just the last component is kept, so it ends at the same file. "..%2Fdata%2Fkorvo.db" is
  // cut to "korvo.db", which is no backup name. The name ending in 093006 has the right form but
  // no file, so it is missing rather than bad.
  const std::vector<Case> cases = {
      {name, "ok"},
      {"korvo%2Dbackup%2D20250314%2D093005%2D12%2Ezip", "ok"},
      {"some%2Ffolder%2F" + name, "ok"},
      {"..%2F..%2Fbackups%2F" + name, "ok"},
      {"korvo-backup-20250314-093006.zip", "missing"},
      {"korvo-backup-20250314-093005.ZIP", "bad"},
      {"korvo-backup-old.zip", "bad"},
      {"Korvo-backup-20250314-093005.zip", "bad"},
      {"korvo-backup-2025031-093005.zip", "bad"},
      {"korvo-backup-20250314-093005-.zip", "bad"},
      {"korvo-backup-20250314-093005.zip.bak", "bad"},
      {"x" + name, "bad"},
      {name + "%00", "bad"},
      {"korvo-backup-20250314-093005+1.zip", "bad"},
      {"..%2Fdata%2Fkorvo.db", "bad"},
      {"%2E%2E", "bad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    // The outcome stays "ok" unless one of the two handlers changes it. Another kind of exception
    // is not caught and fails the test.
    std::string outcome = "ok";
    try {
      // Whatever spelling is accepted must lead to the one file directly in the backups folder,
      // not to the folders named in the request.
      EXPECT_EQ(data_safety::safe_backup_path(korvo::testing::current_service().config(), c.raw), backups() / name);
    } catch (const data_safety::BackupNameError& error) {
      outcome = "bad";
      EXPECT_STREQ(error.what(), BAD_NAME);
    } catch (const data_safety::BackupNotFound& error) {
      outcome = "missing";
      EXPECT_STREQ(error.what(), NOT_FOUND);
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST_F(SafetyTest, DeleteAnswers) {
  std::string name = service().request("POST", "/api/backups").json()["backup"]["name"];
  // The second archive is there to show that a deletion removes the named one and nothing else.
  std::string other = service().request("POST", "/api/backups").json()["backup"]["name"];

  auto missing = service().del("/api/backups/korvo-backup-19990101-000000.zip");
  // Deletion tells a missing archive (404) from a malformed name (400). Restore answers 400 for
  // both, as the restore tests check.
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["error"], NOT_FOUND);
  auto bad = service().del("/api/backups/korvo-backup-19990101-000000.ZIP");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.json()["error"], BAD_NAME);

  auto removed = service().del("/api/backups/elsewhere%2F" + name);
  EXPECT_EQ(removed.status, 200) << removed.body;
  // The body is compared as text, so the space after the colon is part of the expectation.
  EXPECT_EQ(removed.body, R"({"ok": true})");
  EXPECT_EQ(backup_files(), std::vector<std::string>{other});
  auto again = service().del("/api/backups/" + name);
  EXPECT_EQ(again.status, 404);

  // A folder that carries a backup name is not removed.
  fs::create_directory(backups() / "korvo-backup-20000101-000000.zip");
  EXPECT_EQ(service().del("/api/backups/korvo-backup-20000101-000000.zip").status, 400);
  EXPECT_TRUE(fs::is_directory(backups() / "korvo-backup-20000101-000000.zip"));
}

// ---------------------------------------------------------------- restore

TEST_F(SafetyTest, RestoreBringsBackTheArchivedStateAndKeepsASafetyBackup) {
  seed_all_tables();
  // The state is read before the backup is made and nothing writes rows in between, so it is what
  // the archive must bring back.
  Json archived = all_rows();
  std::string name = service().request("POST", "/api/backups").json()["backup"]["name"];
  {
    // The inner block ends this connection's life before the restore starts, so the test itself
    // holds no open connection to the database by then.
    store::ClosingConnection c = korvo::testing::test_db().connect();
    c.execute("DELETE FROM works");
    c.execute("INSERT INTO objects(name, created_at) VALUES ('Jauns', '2025-04-01T00:00:00')");
    c.commit();
  }
  // This second state, with the works gone and the object 'Jauns' added, is what the safety backup
  // has to contain.
  Json changed = all_rows();

  auto restored = service().request("POST", "/api/backups/" + name + "/restore");
  ASSERT_EQ(restored.status, 200) << restored.body;
  Json answer = restored.json();
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(all_rows(), archived);
  Json list = service().get("/api/backups").json();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], answer["safety_backup"]) << "the safety backup is the newest entry";

  // The safety backup holds the state just before the restore.
  auto back = service().request("POST", "/api/backups/" + answer["safety_backup"].get<std::string>() + "/restore");
  ASSERT_EQ(back.status, 200) << back.body;
  // Restoring the safety backup undoes the restore, which shows that it was taken before the rows
  // were replaced.
  EXPECT_EQ(all_rows(), changed);

  EXPECT_FALSE(fs::exists(db().parent_path() / "korvo.restore.tmp"));
  EXPECT_EQ(leftover_temp_dirs(), 0);
}

TEST_F(SafetyTest, FailedRestoresLeaveTheLiveDatabaseAlone) {
  seed_all_tables();
  TempDir scratch;
  fs::path corrupt = corrupt_database(scratch.path());
  // A sound database with one of the nine tables. It passes an integrity check, so it has to be
  // refused for its missing tables.
  fs::path incomplete = scratch.path() / "incomplete.db";
  {
    store::ClosingConnection c(incomplete);
    c.execute_script("CREATE TABLE works(id INTEGER PRIMARY KEY)");
    c.commit();
  }
  fs::path live_copy = snapshot_of_live_db(scratch.path(), "live-copy.db");
  fs::create_directories(backups());
  write_file(backups() / "korvo-backup-20250101-000005.zip", "this is no zip file at all");

  struct Case {
    std::string archive;
    std::vector<ZipMember> members;  // none: the file is written above
    std::string message;
  };
  // Each archive fails at a different point: a good database under "backup/korvo.db" instead of
  // the top level, a database with swapped indexes, 4096 bytes that are no database, one with
  // tables missing, and a file that is no zip. A member takes its bytes from the file in its
  // second field or from the text in its third.
  const std::vector<Case> cases = {
      {"korvo-backup-20250101-000001.zip",
       {{"manifest.json", "", "{}", 0}, {"backup/korvo.db", live_copy, "", 0}},
       "Backup arhīvā nav datubāzes."},
      {"korvo-backup-20250101-000002.zip", {{"korvo.db", corrupt, "", 0}}, "Rezerves kopijas datubāze nav korekta."},
      {"korvo-backup-20250101-000003.zip", {{"korvo.db", "", std::string(4096, 'x'), 0}}, "file is not a database"},
      {"korvo-backup-20250101-000004.zip", {{"korvo.db", incomplete, "", 0}}, "Rezerves kopija nav KORVO datubāze."},
      {"korvo-backup-20250101-000005.zip", {}, "Not a zip archive"},
  };
  // The archives are in place before the first restore, so the counts taken in the next loop
  // change only through the restores.
  for (const auto& c : cases) {
    if (!c.members.empty()) put_archive(c.archive, c.members);
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    std::string live_before = read_file(db());
    // Counted anew in each round, because each earlier round has left one safety backup behind.
    std::size_t archives_before = service().get("/api/backups").json().size();

    auto answer = service().request("POST", "/api/backups/" + c.archive + "/restore");
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.json()["error"], c.message);
    // The whole file is compared byte for byte, so a restore that replaced the database and then
    // put back equal rows could still be noticed.
    EXPECT_EQ(read_file(db()), live_before) << "the live database file is untouched";
    // The safety backup is made even though the restore fails, also for the file that is no zip.
    // The refusal of a bad name earlier leaves none.
    EXPECT_EQ(service().get("/api/backups").json().size(), archives_before + 1) << "one safety backup more";
    EXPECT_FALSE(fs::exists(db().parent_path() / "korvo.restore.tmp"));
    EXPECT_EQ(leftover_temp_dirs(), 0);
  }

  auto missing = service().request("POST", "/api/backups/korvo-backup-19990101-000000.zip/restore");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.json()["error"], NOT_FOUND);
}

TEST_F(SafetyTest, RestoreOfAnOlderSchemaGainsTheAddedColumns) {
  TempDir scratch;
  fs::path older = older_schema_database(scratch.path());
  // No manifest at all: only the database member counts.
  put_archive("korvo-backup-20200102-090000.zip", {{"korvo.db", older, "", 0}});

  auto answer = service().request("POST", "/api/backups/korvo-backup-20200102-090000.zip/restore");
  ASSERT_EQ(answer.status, 200) << answer.body;

  auto works_columns = column_names("works");
  // The old table has eleven columns, so ten are added. They come after the existing ones, which
  // is why back() is compared.
  EXPECT_EQ(works_columns.size(), 21u);
  EXPECT_EQ(works_columns.back(), "total");
  EXPECT_EQ(column_names("workers").back(), "active");
  EXPECT_EQ(column_names("catalog").back(), "group_id");

  Json rows = all_rows();
  ASSERT_EQ(rows["works"].size(), 1u);
  // The old row has no values for the new columns and gets their defaults. Its total is 0.0: the
  // restore does not calculate it.
  EXPECT_EQ(rows["works"][0]["vat_rate"], 21.0);
  EXPECT_EQ(rows["works"][0]["mechanism_rate"], 6.0);
  EXPECT_EQ(rows["works"][0]["total"], 0.0);
  EXPECT_EQ(rows["workers"][0]["active"], 1);
  // The archive had no group at all. One is made from the catalog row's group name, with the
  // prefix in upper case, and the row's group_id must point to it.
  ASSERT_EQ(rows["catalog_groups"].size(), 1u);
  EXPECT_EQ(rows["catalog_groups"][0]["prefix"], "SAN");
  EXPECT_EQ(rows["catalog"][0]["group_id"], rows["catalog_groups"][0]["id"]);
  // One setting came with the archive, so four are added beside it.
  EXPECT_EQ(rows["settings"].size(), 5u) << "the default settings are filled in";
  store::ClosingConnection c = korvo::testing::test_db().connect();
  // Filling in the defaults must not replace a value that the archive already holds.
  EXPECT_EQ(store::setting(c, "installation_code"), "OLD001");
}

}  // namespace
}  // namespace korvo::testing::safety
