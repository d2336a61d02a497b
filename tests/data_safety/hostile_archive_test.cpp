// Restores of archives whose database would hurt the service once live: a
// structure the service cannot work with is refused before the live data is
// touched; triggers, views, indexes and another journal mode are dropped
// from the candidate; a database that inflates beyond the limit is refused
// while it is being extracted.
#include <gtest/gtest.h>

#include <functional>

#include "korvo/server/data_safety/backup_archive.hpp"
#include "korvo/server/data_safety/zip_archive.hpp"
#include "korvo/server/store/init_db.hpp"
#include "tests/data_safety/safety_fixtures.hpp"

namespace korvo::testing::safety {
namespace {

// Only the common beginning of a refusal. Each case's `message` is appended and the whole text
// compared, so a change of wording or of the trailing space fails the test.
constexpr const char* MISMATCH = "Rezerves kopijas datubāzes struktūra neatbilst KORVO: ";
constexpr const char* TOO_LARGE = "Backup arhīva datubāze ir pārāk liela.";

using Change = std::function<void(store::ClosingConnection&)>;

// Recreates `table` (empty) with its CREATE statement changed: `from`,
// which must occur in it, becomes `to`.
Change redefined(const std::string& table, const std::string& from, const std::string& to) {
  // Captures by copy, because the returned function runs later, inside archive_with, when the
  // arguments of this call are gone.
  return [=](store::ClosingConnection& c) {
    std::string sql = c.query_one("SELECT sql FROM sqlite_master WHERE name = ?", {table})->at("sql");
    auto at = sql.find(from);
    // The search is on the CREATE text as SQLite stored it, line breaks included, so reformatting
    // the schema can make `from` disappear. The ASSERT then fails the test but leaves just this
    // lambda, not the caller.
    ASSERT_NE(at, std::string::npos) << sql;
    sql.replace(at, from.size(), to);
    // The old table has to go first, since its name is reused. Its rows, indexes and triggers go
    // with it.
    c.execute("DROP TABLE " + table);
    c.execute(sql);
  };
}

// Runs a whole script, so one change can hold several statements separated by semicolons.
Change statements(const std::string& script) {
  return [=](store::ClosingConnection& c) { c.execute_script(script); };
}

class HostileArchiveTest : public SafetyTest {
 protected:
  // An archive whose database is the live one (as the service prepared it)
  // with `change` made to it; gives its name.
  std::string archive_with(const std::string& name, const Change& change) {
    // The copy is named after the archive, so archives built in one test don't overwrite each
    // other's database.
    fs::path database = copy_of_live_db(scratch_.path(), name + ".db");
    {
      // The block ends the connection before the file is packed, so put_archive reads a committed
      // database that is no longer open here.
      store::ClosingConnection c(database);
      c.execute("PRAGMA foreign_keys=OFF");
      change(c);
      c.commit();
    }
    put_archive(name, {{"korvo.db", database, "", 0}});
    return name;
  }

  Response restore(const std::string& name) const {
    return service().request("POST", "/api/backups/" + name + "/restore");
  }

  // Opens a new connection for each call, so the answer comes from the database file as it stands
  // after a restore, not from a handle opened before it.
  std::vector<store::Row> live_query(const std::string& sql) const {
    store::ClosingConnection c = korvo::testing::test_db().connect();
    return c.query(sql);
  }

  // Holds the working copies for as long as the test runs. The tests expect leftover_temp_dirs()
  // to be 0 while this directory exists, so it must stay outside what that function counts.
  TempDir scratch_;
};

TEST_F(HostileArchiveTest, StructuresTheServiceCannotUseAreRefusedBeforeTheLiveDataIsTouched) {
  struct Case {
    std::string label;
    Change change;
    std::string message;  // after the common beginning
  };
  // Each case breaks one rule, and its message names the table and, where there is one, the
  // column. Some are subtle: `INT PRIMARY KEY` is no alias of the row id in SQLite, which needs
  // the exact type INTEGER; abs(-9223372036854775808) overflows, so that default would raise an
  // error when a row is inserted without `extra`.
  const std::vector<Case> cases = {
      {"the nine tables, works with other columns",
       statements("DROP TABLE works; CREATE TABLE works (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT)"),
       "tabulā works nav kolonnas document_id."},
      {"a renamed column", statements("ALTER TABLE works RENAME COLUMN address TO adrese"),
       "tabulā works nav kolonnas address."},
      {"a column of another type",
       redefined("works", ", total REAL NOT NULL DEFAULT 0)", ", total TEXT NOT NULL DEFAULT 0)"),
       "tabulas works kolonnai total ir cits datu tips (TEXT)."},
      {"a NOT NULL rule dropped", redefined("works", "address TEXT NOT NULL,", "address TEXT,"),
       "tabulas works kolonnai address ir citi nosacījumi."},
      {"an id that is not the row id",
       redefined("workers", "id INTEGER PRIMARY KEY AUTOINCREMENT", "id INT PRIMARY KEY"),
       "tabulas workers kolonna id nav INTEGER PRIMARY KEY AUTOINCREMENT."},
      {"a further column that a save must fill",
       redefined("objects", "created_at TEXT NOT NULL\n", "created_at TEXT NOT NULL, extra TEXT NOT NULL\n"),
       "tabulā objects ir lieka obligāta kolonna extra."},
      {"a further column whose default fails",
       redefined("objects", "created_at TEXT NOT NULL\n",
                 "created_at TEXT NOT NULL, extra INTEGER DEFAULT (abs(-9223372036854775808))\n"),
       "tabulas objects kolonnai extra noklusētā vērtība nav konstante."},
      {"a generated column", statements("ALTER TABLE works ADD COLUMN doubled REAL AS (total * 2)"),
       "tabulā works ir aprēķināta kolonna doubled."},
      {"a CHECK constraint",
       redefined("catalog", "price REAL NOT NULL DEFAULT 0,", "price REAL NOT NULL DEFAULT 0 CHECK (price < 100),"),
       "tabulā catalog ir CHECK nosacījums."},
      {"a UNIQUE constraint of its own", redefined("works", "address TEXT NOT NULL,", "address TEXT NOT NULL UNIQUE,"),
       "tabulai works ir citi unikalitātes nosacījumi."},
      {"a reference without its cascade",
       redefined("work_items", "REFERENCES works(id) ON DELETE CASCADE", "REFERENCES works(id)"),
       "tabulai work_items ir citas atsauces uz citām tabulām."},
      {"a table without row ids",
       redefined("settings", "value TEXT NOT NULL\n)", "value TEXT NOT NULL\n) WITHOUT ROWID"),
       "tabula settings ir veidota bez rindu numuriem (WITHOUT ROWID)."},
      {"a further table that refers to works", statements("CREATE TABLE notes (work_id INTEGER REFERENCES works(id))"),
       "tabula notes atsaucas uz tabulu works."},
  };
  std::vector<std::string> names;
  // All archives are made before the live record below exists, so none contains it. Starting at 10
  // keeps the time part at six digits: case 0 gives 000010, the last of the thirteen gives 000022.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    names.push_back(archive_with("korvo-backup-20250101-0000" + std::to_string(10 + i) + ".zip", cases[i].change));
  }
  // A record the archives lack: if a refused restore replaced the live file after all, the byte
  // comparison below would show it.
  ASSERT_EQ(service().post("/api/works", work_request("Dzīvais ieraksts")).status, 201);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    // Both are taken anew in each turn, because the previous turn added a safety backup and saved
    // a record.
    std::string live_before = read_file(db());
    std::size_t archives_before = backup_files().size();

    Response answer = restore(names[i]);
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(answer.json().value("error", ""), MISMATCH + cases[i].message);
    EXPECT_EQ(read_file(db()), live_before) << "the live database file is untouched";
    // The safety backup is made even though the restore is then refused, so the count grows by
    // exactly one.
    EXPECT_EQ(backup_files().size(), archives_before + 1) << "one safety backup more";
    EXPECT_EQ(leftover_temp_dirs(), 0);
    // The service goes on: a restart prepares the file, and saves work.
    EXPECT_NO_THROW(store::init_db(korvo::testing::current_service().config().db()));
    // Comes after the byte comparison because it writes to the live file. It shows that a refusal
    // leaves the service able to save.
    EXPECT_EQ(service().post("/api/works", work_request("Pēc " + cases[i].label)).status, 201);
  }
}

TEST_F(HostileArchiveTest, TriggersViewsIndexesAndWalModeAreDroppedFromTheRestoredDatabase) {
  struct Case {
    std::string label;
    Change change;
  };
  // Each change would outlast a plain copy of the file: triggers, views and indexes are part of
  // the schema, and SQLite records WAL mode in the database header.
  const std::vector<Case> cases = {
      {"a trigger that deletes other records",
       statements("CREATE TRIGGER wipe AFTER INSERT ON works BEGIN DELETE FROM works WHERE id <> new.id; END")},
      {"a view, a UNIQUE index of its own and one under the service's index name",
       statements("CREATE VIEW recent AS SELECT * FROM works;"
                  "CREATE UNIQUE INDEX one_address ON works(address);"
                  "DROP INDEX work_items_work_id; CREATE UNIQUE INDEX work_items_work_id ON work_items(code)")},
      {"write-ahead-log mode", statements("PRAGMA journal_mode=WAL")},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    // Empties the records left by the previous turn, so the archive holds exactly one and the
    // final count of 3 is right in every turn.
    service().sql("DELETE FROM works");
    ASSERT_EQ(service().post("/api/works", work_request("Arhīva ieraksts")).status, 201);
    std::string name = archive_with("korvo-backup-20250102-0000" + std::to_string(10 + i) + ".zip", cases[i].change);

    Response answer = restore(name);
    ASSERT_EQ(answer.status, 200) << answer.body;
    // Only the triggers of the service's own search index and whole-list totals, made anew.
    EXPECT_EQ(live_query("SELECT name FROM sqlite_master WHERE type = 'view' OR (type = 'trigger' AND name NOT IN "
                         "(SELECT t || '_search_' || e FROM (SELECT 'works' AS t UNION SELECT 'work_workers' UNION "
                         "SELECT 'work_items' UNION SELECT 'work_expenses'), (SELECT 'insert' AS e UNION SELECT "
                         "'update' UNION SELECT 'delete')) AND name NOT IN ('works_totals_insert', "
                         "'works_totals_update', 'works_totals_delete'))")
                  .size(),
              0u);
    // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE constraints have a NULL `sql`
    // and are left out. The order by name matches the literal list below, so a new index of the
    // service must be added there in its sorted place.
    auto indexes = live_query("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    // The service's own indexes, and no other.
    std::vector<std::string> names;
    for (const auto& index : indexes) names.push_back(index["name"]);
    EXPECT_EQ(names,
              (std::vector<std::string>{"invoice_works_work_id", "work_expenses_work_id", "work_items_catalog_id",
                                        "work_items_work_id", "works_document_irregular", "works_document_sequence",
                                        "works_total", "works_work_date", "works_work_date_total"}));
    // The name alone proves nothing here, as the second case puts a UNIQUE index on `code` under
    // it. The indexed column shows that the index was built anew.
    EXPECT_EQ(live_query("PRAGMA index_info(work_items_work_id)").at(0)["name"], "work_id");
    EXPECT_EQ(live_query("PRAGMA journal_mode").at(0)["journal_mode"], "delete");
    EXPECT_FALSE(fs::exists(db().string() + "-wal"));

    // Two saves of the same address and item code: both stay, with the archived record.
    EXPECT_EQ(service().post("/api/works", work_request("Arhīva ieraksts")).status, 201);
    EXPECT_EQ(service().post("/api/works", work_request("Arhīva ieraksts")).status, 201);
    // One archived record and two saves make 3. A surviving `wipe` trigger would leave 1, and a
    // surviving `one_address` would reject the first save, whose address is already in the
    // archive.
    EXPECT_EQ(live_query("SELECT id FROM works").size(), 3u);
  }
}

// Restores the usual limit when a test that lowered it ends.
struct RestoreLimit {
  explicit RestoreLimit(std::uint64_t bytes) { data_safety::set_max_restore_bytes(bytes); }
  // Sets the fixed default, not the value found before. As a destructor it also runs when a failed
  // ASSERT leaves the test early.
  ~RestoreLimit() { data_safety::set_max_restore_bytes(data_safety::MAX_EXTRACTED_BYTES); }
};

// Writes a zip whose member "korvo.db" is the file `database` followed by
// `zeros` zero bytes (which deflate to almost nothing); with `declared`,
// its headers claim that many bytes instead.
void write_bomb(const fs::path& zip, const fs::path& database, std::uint64_t zeros,
                std::optional<std::uint32_t> declared) {
  // The raw literal hands \x01\x02 to Python unprocessed. Zeros are written in whole chunks of 1
  // MiB, so a remainder below that is dropped. Offset 22 counts from the start of the file, which
  // works because the sole member's local header comes first; the compressed data stays as it was.
  const std::string script = R"py(
import struct, sys, zipfile
zip_path, database, zeros, declared = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as archive:
    with archive.open("korvo.db", "w", force_zip64=False) as member:
        member.write(open(database, "rb").read())
        chunk = bytes(1 << 20)
        for _ in range(zeros >> 20):
            member.write(chunk)
if declared >= 0:
    raw = bytearray(open(zip_path, "rb").read())
    struct.pack_into("<I", raw, 22, declared)  # the local header's size
    central = raw.find(b"PK\x01\x02")
    struct.pack_into("<I", raw, central + 24, declared)  # the central directory's size
    open(zip_path, "wb").write(raw)
print("ok")
)py";
  // -1 stands for "no claim" and makes the script skip the header change; a value such as 1000 is
  // written into both headers.
  auto result = run_python(script, {zip.string(), database.string(), std::to_string(zeros),
                                    std::to_string(declared ? static_cast<long long>(*declared) : -1)});
  // A Python error changes the output, which then appears as the failure message.
  ASSERT_EQ(result.output, "ok\n") << result.output;
}

TEST_F(HostileArchiveTest, DatabasesLargerThanTheLimitAreRefusedWhileTheyInflate) {
  KORVO_NEED_PROGRAMS("python3");
  constexpr std::uint64_t LIMIT = 4u << 20;
  // Sixteen times the limit: 67,108,864 bytes against 4,194,304.
  constexpr std::uint64_t INFLATED = 64u << 20;
  fs::path live_copy = copy_of_live_db(scratch_.path(), "live.db");
  // The Python script opens its zip directly in this directory and doesn't create it.
  fs::create_directories(backups());
  write_bomb(backups() / "korvo-backup-20250103-000001.zip", live_copy, INFLATED, std::nullopt);
  // The claimed 1000 bytes are far below the limit, so a check of the headers alone would let this
  // archive pass; the one above states its real size.
  write_bomb(backups() / "korvo-backup-20250103-000002.zip", live_copy, INFLATED, 1000);
  ASSERT_LT(fs::file_size(backups() / "korvo-backup-20250103-000002.zip"), 1u << 20) << "a small archive";
  put_archive("korvo-backup-20250103-000003.zip", {{"korvo.db", live_copy, "", 0}});
  // Lowered after the archives are built and kept until the test ends, so it also applies to the
  // last restore.
  RestoreLimit lowered(LIMIT);

  for (const char* name : {"korvo-backup-20250103-000001.zip", "korvo-backup-20250103-000002.zip"}) {
    SCOPED_TRACE(name);
    std::string live_before = read_file(db());
    Response answer = restore(name);
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(answer.json().value("error", ""), TOO_LARGE);
    EXPECT_EQ(read_file(db()), live_before);
    EXPECT_EQ(leftover_temp_dirs(), 0);
  }
  // The writing stops at the limit, whatever the headers claim.
  fs::path target = scratch_.path() / "extracted.db";
  // Calls the extraction directly with its own limit, to look at the file it leaves behind, which
  // a restore through the service doesn't show.
  EXPECT_THROW(
      data_safety::extract_zip_member(backups() / "korvo-backup-20250103-000002.zip", "korvo.db", target, LIMIT),
      data_safety::MemberTooLarge);
  // file_size throws if the file is missing, so this also relies on the partial file still being
  // there after the exception.
  EXPECT_LE(fs::file_size(target), LIMIT);

  // The counterpart under the same lowered limit: an ordinary database below 4 MiB is still
  // restored, so the refusals above come from size.
  Response within = restore("korvo-backup-20250103-000003.zip");
  EXPECT_EQ(within.status, 200) << within.body;
}

}  // namespace
}  // namespace korvo::testing::safety
