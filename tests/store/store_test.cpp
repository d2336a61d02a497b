// Data store: the service's folders, the block discipline of connections,
// settings and the database preparation on new and older files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <stdexcept>

#include "common_core/core/text.hpp"
#include "korvo/server/config/service_config.hpp"
#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/document_numbers.hpp"
#include "korvo/server/store/init_db.hpp"
#include "korvo/server/store/local_time.hpp"
#include "korvo/server/store/settings.hpp"
#include "korvo/server/store/work_search_index.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Each test gets a temporary folder and a database path of its own, so ids begin at 1 and nothing
// carries over between tests. The file doesn't exist at the start: a test either calls init_db()
// or, as OlderFileTest does, builds an older file first.
class StoreTest : public ::testing::Test {
 protected:
  // The qualified name is needed, because inside the class a plain init_db finds this member,
  // which takes no argument. The preparation gets the path and not db_, so what tests want
  // prepared must be committed beforehand.
  void init_db() { store::init_db(db_.file()); }

  // Gives column names in table order. SQLite puts a column added by ALTER TABLE at the end, which
  // is why tests on older files look at back(). An unknown table gives an empty list, not an
  // error.
  std::vector<std::string> columns(const std::string& table) {
    std::vector<std::string> names;
    ClosingConnection c = db_.connect();
    for (const auto& row : c.query("PRAGMA table_info(" + table + ")")) names.push_back(row["name"]);
    return names;
  }

  // Turns the contents of the tables into one string for comparing before and after.
  // sqlite_sequence is listed too, so a moved AUTOINCREMENT counter shows up as a difference even
  // when no visible row changed. Rows come in the engine's scan order, and indexes or column
  // defaults don't appear.
  std::string dump_database() {
    std::string dump;
    ClosingConnection c = db_.connect();
    for (const auto& table : c.query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
      std::string name = table["name"];
      for (const auto& row : c.query("SELECT * FROM \"" + name + "\"")) dump += name + json::dump_compact(row) + "\n";
    }
    return dump;
  }

  // An insert and the id it must give: one above the highest integer reference.
  struct NewId {
    std::string insert;
    std::int64_t expected_id;
  };

  // Runs each insert in a block of its own and expects the id it gave.
  void expect_new_ids(const std::vector<NewId>& cases) {
    for (const auto& row : cases) {
      SCOPED_TRACE(row.insert);
      // last_insert_rowid belongs to one connection, so a fresh one per case can't report the id
      // of an earlier insert.
      ClosingConnection c = db_.connect();
      c.execute(row.insert);
      EXPECT_EQ(c.last_insert_rowid(), row.expected_id);
      c.commit();
    }
  }

  // Must stay declared before db_, whose initializer reads dir_.path(). Members are destroyed in
  // reverse order, so db_ also goes before the folder does.
  TempDir dir_;
  // The folders "profile" and "data" are not made here. Preparing the database has to create them,
  // or a test that connects first must do it itself.
  Database db_{dir_.path() / "profile" / "data" / "korvo.db"};
};

struct EnvCase {
  const char* desktop;  // nullptr: unset
  // Set for each case, but possibly empty; the empty value stands for a machine where the variable
  // gives no folder and HOME is used instead.
  const char* local_app_data;
  // True when data_root is expected in the per-user folder, false when it is expected to equal
  // resource_root.
  bool under_profile_folder;
};

TEST(ServiceConfig, DesktopSwitchAndLocalAppData) {
  // Exactly "1" turns the switch on. "true" and " 1" with its leading space count as off, the same
  // as an unset variable, so the value is neither trimmed nor read as a boolean word.
  const EnvCase cases[] = {
      {"1", "/tmp/lad", true},      {"1", "", true}, {"true", "/tmp/lad", false}, {" 1", "/tmp/lad", false},
      {nullptr, "/tmp/lad", false},
  };
  const char* home = std::getenv("HOME");
  for (const auto& row : cases) {
    SCOPED_TRACE(row.desktop ? row.desktop : "(unset)");
    if (row.desktop)
      setenv("IZARO_DESKTOP", row.desktop, 1);
    else
      unsetenv("IZARO_DESKTOP");
    setenv("LOCALAPPDATA", row.local_app_data, 1);
    ServiceConfig where = config_from_environment();
    if (row.under_profile_folder) {
      // Repeats the expected choice of base: with LOCALAPPDATA "/tmp/lad" the data root is
      // /tmp/lad/IZARO Product Family/KORVO; with it empty and HOME "/home/u" it is /home/u/IZARO
      // Product Family/KORVO. A missing HOME becomes an empty path, as fs::path can't be built
      // from a null pointer.
      fs::path base = *row.local_app_data ? fs::path(row.local_app_data) : fs::path(home ? home : "");
      EXPECT_EQ(where.data_root, base / "IZARO Product Family" / "KORVO");
    } else {
      EXPECT_EQ(where.data_root, where.resource_root);
    }
    EXPECT_EQ(where.db(), where.data_root / "data" / "korvo.db");
    EXPECT_EQ(where.backups(), where.data_root / "backups");
    // Static files follow resource_root in both modes; the database and the backups move with
    // data_root.
    EXPECT_EQ(where.static_dir(), where.resource_root / "static");
  }
  // The environment belongs to the whole process, so a switch left on would change the
  // configuration read by tests that run later in the same program.
  unsetenv("IZARO_DESKTOP");
  unsetenv("LOCALAPPDATA");
}

TEST_F(StoreTest, NewDataDirectoryGetsTheSchemaAndDefaults) {
  init_db();
  ASSERT_TRUE(fs::exists(dir_.path() / "profile" / "data" / "korvo.db"));
  ClosingConnection c = db_.connect();
  // sqlite_sequence is left out because SQLite makes it by itself for AUTOINCREMENT tables; it is
  // not part of the service's schema.
  auto tables =
      c.query("SELECT name FROM sqlite_master WHERE type='table' AND name != 'sqlite_sequence' ORDER BY name");
  std::vector<std::string> names;
  for (const auto& row : tables) names.push_back(row["name"]);
  // The full list is pinned, so a new table fails here until it is added. The count of 29 in
  // PreparesTheFileItIsGiven must change along with it.
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "catalog", "catalog_group_vat", "catalog_groups", "catalog_vat", "customer_objects", "customer_vat",
                "customers", "invoice_lines", "invoice_payments", "invoice_series", "invoice_works", "invoices",
                "objects", "settings", "signatures", "work_customers", "work_expenses", "work_items",
                // the search index and the tables it keeps its trigrams in
                "work_search", "work_search_config", "work_search_data", "work_search_docsize", "work_search_idx",
                "work_search_stale", "work_search_text", "work_totals", "work_workers", "workers", "works"}));
  c.commit();

  // Both names and order are pinned. The first eleven columns are those of the older file in
  // OlderFileTest, and the ten from vat_rate on are the added ones, so new and upgraded files end
  // up with the same order.
  EXPECT_EQ(columns("works"), (std::vector<std::string>{"id",
                                                        "document_id",
                                                        "revision",
                                                        "work_date",
                                                        "address",
                                                        "notes",
                                                        "work_coefficient",
                                                        "transport_coefficient",
                                                        "transport_price",
                                                        "created_at",
                                                        "updated_at",
                                                        "vat_rate",
                                                        "mechanism_rate",
                                                        "service_base",
                                                        "expense_total",
                                                        "mechanism_amount",
                                                        "work_coefficient_amount",
                                                        "transport_amount",
                                                        "subtotal",
                                                        "vat_amount",
                                                        "total"}));
  // In a new file group_id is the third column, while an upgraded older file has it last.
  // Statements on catalog must therefore name their columns and not rely on position.
  EXPECT_EQ(columns("catalog"), (std::vector<std::string>{"id", "code", "group_id", "group_name", "name", "unit",
                                                          "price", "active", "use_count", "created_at", "updated_at"}));
  EXPECT_EQ(columns("workers"), (std::vector<std::string>{"id", "name", "active", "created_at"}));

  ClosingConnection s = db_.connect();
  // setting() gives an empty string for a missing key as well, so the check on profile_name below
  // can't tell whether its row exists; this count can.
  EXPECT_EQ(s.query("SELECT key FROM settings").size(), 5u);
  EXPECT_EQ(setting(s, "profile_name"), "");
  EXPECT_EQ(setting(s, "vat_rate"), "21");
  EXPECT_EQ(setting(s, "mechanism_rate"), "6");
  EXPECT_EQ(setting(s, "transport_base"), "15");
  // Only the form of the code is checked: six upper-case hexadecimal digits, with regex_match
  // covering the whole string.
  EXPECT_TRUE(std::regex_match(setting(s, "installation_code"), std::regex("[0-9A-F]{6}")));
}

TEST_F(StoreTest, SecondPreparationChangesNothing) {
  init_db();
  // The dump holds the settings too, so a second run that made another installation code would be
  // caught here.
  std::string before = dump_database();
  init_db();
  EXPECT_EQ(dump_database(), before);
}

TEST_F(StoreTest, PreparesTheFileItIsGiven) {
  // Neither this folder nor its parent's "profile" exists yet. db_ is not opened in this test,
  // since opening it could itself create the file whose absence is checked.
  fs::path elsewhere = dir_.path() / "candidate" / "other.db";
  store::init_db(elsewhere);
  EXPECT_FALSE(fs::exists(db_.file())) << "the live database is not touched";
  ClosingConnection c(elsewhere);
  EXPECT_EQ(c.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'").size(), 29u);
  EXPECT_EQ(c.query("PRAGMA table_info(works)").size(), 21u);
  EXPECT_EQ(c.query("SELECT key FROM settings").size(), 5u);
}

// Child rows whose record is missing (an import keeps them) are never
// adopted by a record made later: its id comes after every referenced id.
TEST_F(StoreTest, NewIdsStayClearOfOrphanedChildRows) {
  init_db();
  with_block(db_, [](ClosingConnection& c) {
    c.execute("PRAGMA foreign_keys=OFF");
    // The references decide the ids expected below. For works the highest are 2 (its own row), 5,
    // 3 and 4, so the next is 6; 7.5 is not an integer and doesn't count. For catalog the
    // reference 8 beats its own row 1, giving 9. For catalog_groups the reference 6 gives 7, which
    // also means that the row already naming group 6 got no new group.
    c.execute_script(R"sql(
      INSERT INTO works(id, document_id, work_date, address, created_at, updated_at)
        VALUES (2, 'KV-1', '2025-01-01', 'Iela 1', 'x', 'x');
      INSERT INTO work_workers(work_id, worker_name) VALUES (5, 'Anna');
      INSERT INTO work_items(work_id, catalog_id, code, name, unit, quantity, unit_price)
        VALUES (3, 8, 'A.1', 'Darbs', 'h', 1, 1), (7.5, NULL, 'A.2', 'Darbs', 'h', 1, 1);
      INSERT INTO work_expenses(work_id, description, amount) VALUES (4, 'Materiāli', 1);
      INSERT INTO catalog(code, group_id, group_name, name, unit, created_at, updated_at)
        VALUES ('B.1', 6, 'Bez grupas', 'Darbs', 'h', 'x', 'x');
    )sql");
  });
  // This run is what moves the counters. Without it the next ids would be 3 for works, 2 for
  // catalog and 1 for catalog_groups, and the new rows would sooner or later take over the
  // orphans.
  init_db();
  std::string prepared = dump_database();
  init_db();
  EXPECT_EQ(dump_database(), prepared) << "a second preparation changes nothing";

  const std::vector<NewId> cases = {
      {"INSERT INTO works(document_id, work_date, address, created_at, updated_at) "
       "VALUES ('KV-2', '2025-01-02', 'Iela 2', 'x', 'x')",
       6},
      {"INSERT INTO catalog(code, group_name, name, unit, created_at, updated_at) "
       "VALUES ('C.1', '', 'Darbs', 'h', 'x', 'x')",
       9},
      {"INSERT INTO catalog_groups(name, prefix, created_at, updated_at) VALUES ('Jauna', 'JA', 'x', 'x')", 7},
  };
  expect_new_ids(cases);
}

// The tables of the customer's document: a file of an older version gains
// them, and their rows follow the records, customers and objects they name.
TEST_F(StoreTest, DocumentTablesComeToOlderFilesAndFollowTheirParents) {
  init_db();
  with_block(db_, [](ClosingConnection& c) {
    // The tables that refer to customers go first and customers last, so no table is dropped while
    // one of these still points at it.
    for (const char* table : {"signatures", "work_customers", "customer_objects", "customers"}) {
      c.execute(std::string("DROP TABLE ") + table);
    }
  });
  init_db();
  EXPECT_EQ(columns("customers"), (std::vector<std::string>{"id", "name", "reg_number", "personal_code", "address",
                                                            "email", "phone", "notes", "created_at", "updated_at"}));
  EXPECT_EQ(columns("customer_objects"), (std::vector<std::string>{"customer_id", "object_id"}));
  EXPECT_EQ(columns("work_customers"), (std::vector<std::string>{"work_id", "customer_id"}));
  // customer_id is last here as well, the place it gets when it is added to a signatures table of
  // the first shape.
  EXPECT_EQ(columns("signatures"), (std::vector<std::string>{"id", "work_id", "role", "signer_name", "signed_at",
                                                             "revision", "width", "height", "strokes", "customer_id"}));

  ClosingConnection c = db_.connect();
  // Customer 1 has objects 1 and 2, customer 2 has object 2. Record 1 belongs to customer 1 and
  // record 2 to customer 2, so each delete below takes away some links and leaves others to
  // compare with.
  c.execute_script(R"sql(
    INSERT INTO objects(id, name, created_at) VALUES (1, 'Māja', 'x'), (2, 'Garāža', 'x');
    INSERT INTO works(id, document_id, work_date, address, created_at, updated_at)
      VALUES (1, 'KV-1', '2025-01-01', 'Iela 1', 'x', 'x'), (2, 'KV-2', '2025-01-01', 'Iela 2', 'x', 'x');
    INSERT INTO customers(id, name, created_at, updated_at) VALUES (1, 'SIA Koks', 'x', 'x'), (2, 'Anna', 'x', 'x');
    INSERT INTO customer_objects VALUES (1, 1), (1, 2), (2, 2);
    INSERT INTO work_customers VALUES (1, 1), (2, 2);
    INSERT INTO signatures(work_id, role, signer_name, signed_at, revision, width, height, strokes)
      VALUES (1, 'customer', 'Anna', 'x', 1, 10, 10, '[[[1,1]]]'), (2, 'worker', 'Jānis', 'x', 1, 10, 10, '[[[1,1]]]');
  )sql");
  // Record 1 already has a signature in the role 'customer'; another signer name doesn't make the
  // pair of record and role a new one. The failed insert undoes only itself, so the rows above are
  // still there for the deletes.
  EXPECT_THROW(c.execute("INSERT INTO signatures(work_id, role, signer_name, signed_at, revision, width, height, "
                         "strokes) VALUES (1, 'customer', 'B', 'x', 1, 10, 10, '[]')"),
               IntegrityError)
      << "one signature per role and record";
  // Deleting record 1 removes its customer link and its signature. Deleting object 2 removes the
  // links (1, 2) and (2, 2), which leaves (1, 1). Deleting customer 2 removes the link of record
  // 2, so work_customers ends up empty.
  c.execute("DELETE FROM works WHERE id = 1");
  c.execute("DELETE FROM objects WHERE id = 2");
  c.execute("DELETE FROM customers WHERE id = 2");
  EXPECT_EQ(c.query("SELECT * FROM customer_objects"), (std::vector<Row>{{{"customer_id", 1}, {"object_id", 1}}}));
  EXPECT_TRUE(c.query("SELECT * FROM work_customers").empty()) << "record 1 and customer 2 are gone";
  auto signatures = c.query("SELECT work_id FROM signatures");
  EXPECT_EQ(signatures, (std::vector<Row>{{{"work_id", 2}}})) << "only the signature of the record that stays";
}

// A signatures table of the first shape, before signatures kept their
// customer, gains the column and keeps its rows.
TEST_F(StoreTest, SignaturesOfTheFirstShapeGainTheirCustomer) {
  init_db();
  with_block(db_, [](ClosingConnection& c) {
    // The current table is dropped and made again without customer_id, while the rest of the file
    // keeps its present form. The preparation must notice the missing column by itself, as the
    // table already exists.
    c.execute("DROP TABLE signatures");
    c.execute_script(R"sql(
      CREATE TABLE signatures (id INTEGER PRIMARY KEY AUTOINCREMENT,
        work_id INTEGER NOT NULL REFERENCES works(id) ON DELETE CASCADE, role TEXT NOT NULL,
        signer_name TEXT NOT NULL, signed_at TEXT NOT NULL, revision INTEGER NOT NULL, width INTEGER NOT NULL,
        height INTEGER NOT NULL, strokes TEXT NOT NULL, UNIQUE (work_id, role));
      INSERT INTO works(id, document_id, work_date, address, created_at, updated_at)
        VALUES (1, 'KV-1', '2025-01-01', 'Iela 1', 'x', 'x');
      INSERT INTO signatures(work_id, role, signer_name, signed_at, revision, width, height, strokes)
        VALUES (1, 'customer', 'Anna', 'x', 1, 10, 10, '[[[1,1]]]');
    )sql");
  });
  init_db();
  EXPECT_EQ(columns("signatures").back(), "customer_id");
  ClosingConnection c = db_.connect();
  // The row made before the column existed keeps its signer and gets NULL as its customer.
  EXPECT_EQ(c.query("SELECT signer_name, customer_id FROM signatures"),
            (std::vector<Row>{{{"signer_name", "Anna"}, {"customer_id", nullptr}}}));
}

// The links of the customer's document whose customer, object or record is
// missing (an import keeps them) are never adopted by one made later.
TEST_F(StoreTest, NewIdsStayClearOfOrphanedDocumentLinks) {
  init_db();
  with_block(db_, [](ClosingConnection& c) {
    c.execute("PRAGMA foreign_keys=OFF");
    // Works are named by 3 and 8, so the next id is 9; customers by 4 and 6, so 7; objects by 9,
    // so 10. Each highest value has to be looked for in more than one link table where there is
    // more than one.
    c.execute_script(R"sql(
      INSERT INTO customer_objects(customer_id, object_id) VALUES (4, 9);
      INSERT INTO work_customers(work_id, customer_id) VALUES (3, 6);
      INSERT INTO signatures(work_id, role, signer_name, signed_at, revision, width, height, strokes)
        VALUES (8, 'customer', 'Anna', 'x', 1, 10, 10, '[[[1,1]]]');
    )sql");
  });
  init_db();
  const std::vector<NewId> cases = {
      {"INSERT INTO works(document_id, work_date, address, created_at, updated_at) "
       "VALUES ('KV-2', '2025-01-02', 'Iela 2', 'x', 'x')",
       9},
      {"INSERT INTO customers(name, created_at, updated_at) VALUES ('Jauns', 'x', 'x')", 7},
      {"INSERT INTO objects(name, created_at) VALUES ('Jauns', 'x')", 10},
  };
  expect_new_ids(cases);
}

TEST_F(StoreTest, TestInstallationCodeIsReplacedOnlyInExactCase) {
  init_db();
  // Two codes that differ only in letter case: the first must be replaced by the preparation, the
  // second must stay as it was set.
  for (const std::string code : {"TEST26", "test26"}) {
    SCOPED_TRACE(code);
    // The block commits on return, so the preparation, which opens the file by its path, reads
    // this code and not the one before it.
    with_block(db_, [&](ClosingConnection& c) { set_setting(c, "installation_code", code); });
    init_db();
    ClosingConnection c = db_.connect();
    std::string now_code = setting(c, "installation_code");
    if (code == "TEST26") {
      EXPECT_NE(now_code, "TEST26");
      EXPECT_TRUE(std::regex_match(now_code, std::regex("[0-9A-F]{6}")));
    } else {
      EXPECT_EQ(now_code, "test26");
    }
  }
}

TEST_F(StoreTest, SettingsReadAndUpsert) {
  init_db();
  ClosingConnection c = db_.connect();
  // A missing key is no error; callers get an empty string and can't tell it from a setting stored
  // as empty.
  EXPECT_EQ(setting(c, "no_such_key"), "");
  // The preparation has already stored "21" under this key, so even the first call meets an
  // existing row. Both calls must replace the value and leave a single row.
  set_setting(c, "vat_rate", "22");
  set_setting(c, "vat_rate", "23");
  EXPECT_EQ(setting(c, "vat_rate"), "23");
  EXPECT_EQ(c.query("SELECT * FROM settings WHERE key = 'vat_rate'").size(), 1u);
}

TEST_F(StoreTest, ValuesFollowTypeAffinityAndNocase) {
  init_db();
  ClosingConnection c = db_.connect();
  c.execute("INSERT INTO workers(name, created_at) VALUES('Anna', 'x')");
  // NOCASE folds only the 26 ASCII letters, so 'ANNA' collides with 'Anna', while 'Ēriks' and
  // 'ēriks' below are two different names.
  EXPECT_THROW(c.execute("INSERT INTO workers(name, created_at) VALUES('ANNA', 'x')"), IntegrityError);
  c.execute("INSERT INTO workers(name, created_at) VALUES('Ēriks', 'x')");
  EXPECT_NO_THROW(c.execute("INSERT INTO workers(name, created_at) VALUES('ēriks', 'x')"));
  // Price is given as the integer 21 and active as the real 1.0 on purpose. The column types
  // convert them on storing, to 21.0 in the REAL column and to 1 in the INTEGER one, and the
  // checks below read them back that way.
  c.execute(
      "INSERT INTO catalog(code, group_name, name, unit, price, active, created_at, updated_at) "
      "VALUES('A.1', '', 'n', 'h', 21, 1.0, 'x', 'x')");
  // The code column compares without regard to ASCII case, so 'a.1' finds the row stored as 'A.1'.
  auto row = c.query_one("SELECT price, active FROM catalog WHERE code = 'a.1'");
  ASSERT_TRUE(row);
  EXPECT_TRUE((*row)["price"].is_number_float());
  // A whole number from a REAL column keeps its ".0" in the API text, so clients see the same form
  // for 21 and 21.5.
  EXPECT_EQ(json::dump_api((*row)["price"]), "21.0");
  EXPECT_TRUE((*row)["active"].is_number_integer());
}

TEST_F(StoreTest, FailedBlockLeavesNoTraceAndCascadesWork) {
  init_db();
  EXPECT_THROW(
      with_block(db_,
                 [](ClosingConnection& c) {
                   c.execute("INSERT INTO objects(name, created_at) VALUES('Rīga', 'x')");
                   c.execute("INSERT INTO objects(name, created_at) VALUES('RĪGA', 'x')");  // byte-wise different
                   // The NULL name breaks NOT NULL and throws out of the block. The two good
                   // inserts before it must disappear as well, which the empty table below
                   // confirms.
                   c.execute("INSERT INTO objects(name, created_at) VALUES(NULL, 'x')");
                 }),
      IntegrityError);
  ClosingConnection c = db_.connect();
  EXPECT_TRUE(c.query("SELECT * FROM objects").empty());

  c.execute(
      "INSERT INTO catalog(code, group_name, name, unit, created_at, updated_at) VALUES('A.1','','n','h','x','x')");
  c.execute(
      "INSERT INTO works(document_id, work_date, address, created_at, updated_at) "
      "VALUES('KV-1', '2025-01-01', 'a', 'x', 'x')");
  // The literal ids of 1 in the child rows rely on the catalog entry and the record above being
  // the first rows of their tables.
  c.execute("INSERT INTO work_workers VALUES(1, 'Anna')");
  c.execute(
      "INSERT INTO work_items(work_id, catalog_id, code, name, unit, quantity, unit_price) "
      "VALUES(1, 1, 'A.1', 'n', 'h', 1, 1)");
  c.execute("INSERT INTO work_expenses(work_id, description, amount) VALUES(1, 'd', 1)");
  // A try block is used instead of EXPECT_THROW because the message is checked too: it must be
  // SQLite's own text. FAIL() leaves the test at once if the delete goes through.
  try {
    c.execute("DELETE FROM catalog WHERE id = 1");
    FAIL() << "a catalog entry named by a work item was deleted";
  } catch (const IntegrityError& error) {
    EXPECT_STREQ(error.what(), "FOREIGN KEY constraint failed");
  }
  // The refused delete above undid only itself, so the connection can go on. Deleting the record
  // takes its workers, items and expenses along, while the catalog entry was protected from
  // deletion by the item that names it.
  c.execute("DELETE FROM works WHERE id = 1");
  EXPECT_TRUE(c.query("SELECT * FROM work_workers").empty());
  EXPECT_TRUE(c.query("SELECT * FROM work_items").empty());
  EXPECT_TRUE(c.query("SELECT * FROM work_expenses").empty());
}

TEST_F(StoreTest, OnlyDataChangesBeginTheBlockTransaction) {
  init_db();
  struct Case {
    const char* sql;
    bool begins;
  };
  // The first keyword of the text decides, after spaces and comments are skipped and in any letter
  // case. A DELETE that matches no row still begins a transaction, whereas an INSERT behind WITH
  // does not, so such a statement takes effect at once and a failing block can't take it back.
  const Case cases[] = {
      {"SELECT count(*) FROM objects", false},
      {"PRAGMA table_info(objects)", false},
      {"CREATE TABLE IF NOT EXISTS extra(x)", false},
      {"WITH n(v) AS (SELECT 'w') INSERT INTO objects(name, created_at) SELECT v, 'x' FROM n", false},
      {"  -- note\n insert INTO objects(name, created_at) VALUES('a', 'x')", true},
      {"/* note */ UPDATE objects SET name = name", true},
      {"DELETE FROM objects WHERE id = -1", true},
      {"REPLACE INTO settings(key, value) VALUES('k', 'v')", true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.sql);
    // A new connection per case, because a transaction begun by one case would still be open in
    // the next and make its result meaningless.
    ClosingConnection c = db_.connect();
    c.execute(row.sql);
    EXPECT_EQ(c.in_transaction(), row.begins);
  }

  // Statements before the first write stay applied when the block fails;
  // everything from the first write on is rolled back.
  EXPECT_THROW(with_block(db_,
                          [](ClosingConnection& c) {
                            // Runs before any data change, so it is committed by itself. The
                            // insert after it begins the transaction, and the table "late" falls
                            // inside it; that is why exactly one of the two tables is found below.
                            c.execute("CREATE TABLE early(x)");
                            c.execute("INSERT INTO objects(name, created_at) VALUES('b', 'x')");
                            c.execute("CREATE TABLE late(x)");
                            throw std::runtime_error("route failed");
                          }),
               std::runtime_error);
  ClosingConnection c = db_.connect();
  EXPECT_EQ(c.query("SELECT name FROM sqlite_master WHERE name IN ('early', 'late')").size(), 1u);
  EXPECT_EQ(c.query("SELECT * FROM objects WHERE name = 'b'").size(), 0u);
  // A second statement in one text would be dropped silently by the engine.
  EXPECT_THROW(c.execute("INSERT INTO objects(name, created_at) VALUES('c', 'x'); DELETE FROM objects"), SqliteError);
  // A semicolon with nothing but space behind it is not a second statement and is accepted.
  EXPECT_NO_THROW(c.execute("SELECT 1; "));
}

TEST_F(StoreTest, FailingCommitRollsBackAndCloses) {
  init_db();
  sqlite3* reader = nullptr;
  // The reader is opened directly through SQLite, so it takes no part in the handling of blocks
  // and can hold its lock for as long as the test needs.
  ASSERT_EQ(sqlite3_open(db_.file().string().c_str(), &reader), SQLITE_OK);
  // BEGIN alone takes no lock; the SELECT takes the shared lock, and the open transaction holds it
  // until COMMIT. A reader stops a writer's commit only with a rollback journal, so this test
  // would not hold in WAL mode.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM objects;", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    with_block(db_, [](ClosingConnection& c) {
      sqlite3_busy_timeout(c.handle(), 50);  // the real wait is 5 s; keep the test short
      // The insert succeeds, since a writer may prepare its change beside a reader. The failure
      // comes only when the block commits after the lambda has returned, and with_block must pass
      // it on as an exception.
      c.execute("INSERT INTO objects(name, created_at) VALUES('a', 'x')");
    });  // COMMIT needs the reader's shared lock gone
    FAIL() << "commit succeeded under a reader's lock";
  } catch (const SqliteError& error) {
    EXPECT_STREQ(error.what(), "database is locked");
  }
  // The reader has to end first, or the next block would meet the same lock and wait out the full
  // time.
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  // The failed block holds no lock any more and left nothing behind.
  with_block(db_, [](ClosingConnection& c) { c.execute("INSERT INTO objects(name, created_at) VALUES('b', 'x')"); });
  ClosingConnection c = db_.connect();
  // Only 'b' may be there: an 'a' would mean that the failed commit was left pending and went in
  // with the later one.
  auto rows = c.query("SELECT name FROM objects");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["name"], "b");
}

// Blocks reuse open handles; a handle must come back only as it was opened
// and only while it is still on the file at the database's path.
TEST_F(StoreTest, ReusedHandlesAreTheOnesABlockExpects) {
  init_db();
  // Reads the names through a connection made straight from the path, so the answer shows what is
  // in that file and not what a reused handle sees.
  auto object_names = [&](const fs::path& file) {
    ClosingConnection plain(file);  // a handle of its own, opened afresh
    std::vector<std::string> names;
    for (const auto& row : plain.query("SELECT name FROM objects ORDER BY name")) names.push_back(row["name"]);
    return names;
  };
  // Leaves a handle on the present file ready for reuse, which the replacement of the file below
  // depends on.
  with_block(db_, [](ClosingConnection& c) { c.execute("INSERT INTO objects(name, created_at) VALUES('a', 'x')"); });

  // The file is replaced by another one: the next block writes to the new file.
  fs::remove(db_.file());
  init_db();
  with_block(db_, [](ClosingConnection& c) { c.execute("INSERT INTO objects(name, created_at) VALUES('b', 'x')"); });
  EXPECT_EQ(object_names(db_.file()), std::vector<std::string>{"b"});

  // A block that turned foreign keys off leaves no handle without them.
  with_block(db_, [](ClosingConnection& c) { c.execute("PRAGMA foreign_keys=OFF"); });
  // There is no record 999. The insert fails only with foreign keys on; a handle reused from the
  // block above would accept it.
  EXPECT_THROW(with_block(db_,
                          [](ClosingConnection& c) {
                            c.execute("INSERT INTO work_expenses(work_id, description, amount) VALUES(999, 'd', 1)");
                          }),
               IntegrityError);

  // A change made by another connection is seen by the next block.
  with_block(db_, [](ClosingConnection& c) { c.query("SELECT name FROM objects"); });
  {
    ClosingConnection other(db_.file());
    other.execute("INSERT INTO objects(name, created_at) VALUES('c', 'x')");
    other.commit();
  }
  // The two names are 'b' from the earlier block and 'c' from the other connection; 'a' went with
  // the removed file.
  EXPECT_EQ(db_.connect().query("SELECT name FROM objects ORDER BY name").size(), 2u);

  // The same text inside a visit of its own rows runs as a statement of its own.
  ClosingConnection c = db_.connect();
  // Collects the row count of the inner query for each outer row. If both shared one compiled
  // statement, the inner run would reset the outer one and disturb the visit; the expected {2, 2}
  // means two outer rows and a full inner result at each.
  std::vector<std::size_t> inner;
  c.each_row("SELECT name FROM objects ORDER BY name", {},
             [&](const RowView&) { inner.push_back(c.query("SELECT name FROM objects ORDER BY name").size()); });
  EXPECT_EQ(inner, (std::vector<std::size_t>{2, 2}));
}

// Saving a record and searching go through the search index, which reads
// the file's change counter with a PRAGMA of its own: the handle still goes
// back to the pool with what it compiled, instead of a new one (schema read,
// cold cache) for every save and search.
TEST_F(StoreTest, BlocksOnTheSearchIndexKeepTheirHandle) {
  init_db();
  // Serves as a mark on a handle: its compiled form stays with the connection that ran it, and a
  // newly opened connection doesn't have it.
  constexpr const char* MARK = "SELECT count(*) FROM objects";
  // Walks the statements compiled on this handle and compares their text with the mark. It doesn't
  // run the mark, so asking doesn't put it there.
  auto kept_mark = [&](ClosingConnection& c) {
    for (sqlite3_stmt* s = sqlite3_next_stmt(c.handle(), nullptr); s; s = sqlite3_next_stmt(c.handle(), s)) {
      if (std::string_view(sqlite3_sql(s)) == MARK) return true;
    }
    return false;
  };
  with_block(db_, [&](ClosingConnection& c) {
    c.query(MARK);
    c.execute(
        "INSERT INTO works(document_id, work_date, address, created_at, updated_at) "
        "VALUES('KV-AB12-2025-00001', '2025-01-02', 'Rīga, Brīvības iela 1', 'x', 'x')");
    // Runs in the same block as the insert, so the record and its index entry are committed
    // together, and the index work happens on the very handle that carries the mark.
    store::refresh_work_search(c);
  });
  with_block(db_, [&](ClosingConnection& c) {
    // Checked before the search, so a failure points at the saving block; the third block does the
    // same for the search.
    EXPECT_TRUE(kept_mark(c)) << "the saving block's handle was closed";
    // Finds 'Brīvības' by 'brivibas', so the index ignores both letter case and the marks on
    // letters. The double quotes inside make it a phrase for the full-text engine.
    EXPECT_EQ(c.query("SELECT rowid FROM work_search WHERE work_search MATCH '\"brivibas\"'").size(), 1u);
  });
  with_block(db_,
             [&](ClosingConnection& c) { EXPECT_TRUE(kept_mark(c)) << "the searching block's handle was closed"; });
}

// A save numbers its record with statements its handle keeps compiled; one
// that SQLite compiles again on every use (as it does for a bare parameter
// as a LIKE pattern) costs more than the rest of the numbering.
TEST_F(StoreTest, NumberingStatementsStayCompiled) {
  init_db();
  with_block(db_, [](ClosingConnection& c) {
    // The highest number is in the second record, with a lower-case prefix and six digits. Read as
    // a number, '000041' is 41 and beats '00007', so the next one is 42.
    c.execute(
        "INSERT INTO works(document_id, work_date, address, created_at, updated_at) VALUES"
        "('KV-AB12-2025-00007', '2025-01-02', 'a', 'x', 'x'), ('kv-ab12-2025-000041', '2025-01-02', 'b', 'x', 'x')");
  });
  ClosingConnection c = db_.connect();
  // Repeated so that a statement compiled anew on each use has a chance to show. Nothing is saved
  // between the calls, so the answer stays the same.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(next_document_number(c, "AB12", "KV-AB12-2025-"), "42");
    // No record carries this code. The answer is still 42 because "_" stands for any one character
    // in a LIKE pattern, so the records of AB12 match too.
    EXPECT_EQ(next_document_number(c, "A_12", "KV-A_12-2025-"), "42");
  }
  int kept = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(c.handle(), nullptr); s; s = sqlite3_next_stmt(c.handle(), s)) {
    ++kept;
    // The counter tells how often SQLite had to compile this statement again by itself; the last
    // argument 0 reads it without resetting it.
    EXPECT_EQ(sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0), 0) << sqlite3_sql(s);
  }
  // Without this the loop could pass with no statements at all, for example if the connection kept
  // none.
  EXPECT_GE(kept, 3);
}

TEST_F(StoreTest, LockedDatabaseFailsWithSqliteMessage) {
  init_db();
  ClosingConnection holder = db_.connect();
  holder.execute("INSERT INTO objects(name, created_at) VALUES('a', 'x')");  // holds the write lock
  // Opened while the holder is still in use, so it has to be a second handle; on a shared one the
  // insert below would not be blocked.
  ClosingConnection other = db_.connect();
  sqlite3_busy_timeout(other.handle(), 50);  // the real wait is 5 s; keep the test short
  try {
    // Here the write itself fails, unlike in FailingCommitRollsBackAndCloses, where only the
    // commit does. The holder stays open to the end of the test and keeps its lock.
    other.execute("INSERT INTO objects(name, created_at) VALUES('b', 'x')");
    FAIL() << "second writer was not blocked";
  } catch (const SqliteError& error) {
    EXPECT_STREQ(error.what(), "database is locked");
  }
}

// An older file: works with its first eleven columns, workers without
// active, catalog without group_id and rows that carry only group names.
class OlderFileTest : public StoreTest {
 protected:
  // Stops short of init_db(), so each test can add older rows first and then choose when the
  // upgrade runs.
  void SetUp() override {
    StoreTest::SetUp();
    // SQLite creates a missing file but not its folders, and here the connection comes before any
    // preparation.
    fs::create_directories(dir_.path() / "profile" / "data");
    ClosingConnection c = db_.connect();
    c.execute_script(R"sql(
      CREATE TABLE works (id INTEGER PRIMARY KEY AUTOINCREMENT, document_id TEXT NOT NULL UNIQUE,
        revision INTEGER NOT NULL DEFAULT 1, work_date TEXT NOT NULL, address TEXT NOT NULL,
        notes TEXT NOT NULL DEFAULT '', work_coefficient REAL NOT NULL DEFAULT 1.0,
        transport_coefficient REAL NOT NULL DEFAULT 1.0, transport_price REAL NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
      CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
        created_at TEXT NOT NULL);
      CREATE TABLE catalog (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL UNIQUE COLLATE NOCASE,
        group_name TEXT NOT NULL, name TEXT NOT NULL, unit TEXT NOT NULL, price REAL NOT NULL DEFAULT 0,
        active INTEGER NOT NULL DEFAULT 1, use_count INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
      INSERT INTO works(document_id, work_date, address, created_at, updated_at)
        VALUES('KV-OLD-2020-00001', '2020-01-01', 'Iela 1', 'x', 'x');
      INSERT INTO workers(name, created_at) VALUES('Anna', 'x');
    )sql");
    // The preparation works through another connection and sees only what is committed here.
    c.commit();
  }

  // Names its columns and leaves out group_id, so it works both before the upgrade, when that
  // column is missing, and after it, when the row gets NULL there. Names are bound as parameters
  // and arrive exactly as given, blanks and tabs included.
  void add_catalog_row(const std::string& code, const std::string& group_name) {
    with_block(db_, [&](ClosingConnection& c) {
      c.execute(
          "INSERT INTO catalog(code, group_name, name, unit, created_at, updated_at) VALUES(?, ?, 'n', 'h', 'x', 'x')",
          {code, group_name});
    });
  }

  // Keys compare byte by byte. Reading a missing group with [] gives an empty prefix and also adds
  // the key, which matters for a size taken afterwards.
  std::map<std::string, std::string> prefixes_by_group() {
    std::map<std::string, std::string> result;
    ClosingConnection c = db_.connect();
    for (const auto& row : c.query("SELECT name, prefix FROM catalog_groups")) result[row["name"]] = row["prefix"];
    return result;
  }
};

TEST_F(OlderFileTest, GainsTheAddedColumnsWithDefaults) {
  init_db();
  auto works_columns = columns("works");
  ASSERT_EQ(works_columns.size(), 21u);
  // Positions 0 to 10 are the older columns, so the first added one is at 11 and the last of the
  // 21 at 20.
  EXPECT_EQ(works_columns[11], "vat_rate");
  EXPECT_EQ(works_columns[20], "total");
  EXPECT_EQ(columns("workers").back(), "active");
  EXPECT_EQ(columns("catalog").back(), "group_id");
  ClosingConnection c = db_.connect();
  auto work = c.query_one("SELECT vat_rate, mechanism_rate, total FROM works");
  // The record was stored before these columns existed, so the values are their defaults: the
  // usual rates, but a total of 0.0 and not a calculated one.
  EXPECT_EQ(json::dump_api(*work), R"({"vat_rate": 21.0, "mechanism_rate": 6.0, "total": 0.0})");
  EXPECT_EQ(c.query_one("SELECT active FROM workers")->at("active"), 1);
}

// A group's prefix is taken from a code of its rows: the part before the dot, in upper case, with
// only ASCII letters and digits kept. Both 'san' rows share a group name, so they give one group
// with the prefix SAN.
TEST_F(OlderFileTest, CatalogRowsGetGroupsFromTheirSampleCodes) {
  add_catalog_row("san.1", "Santehnika");
  add_catalog_row("san.2", "Santehnika");
  // Upper case gives ŪDENS, and the Ū is dropped as not ASCII, which leaves DENS.
  add_catalog_row("ūdens.3", "Ūdens");
  // Nothing is left once the Ā is dropped, so the group gets the stand-by prefix GR.
  add_catalog_row("ā.1", "Ā");
  // The upper case of ß is SS, so this letter is not lost: STRASSE.
  add_catalog_row("straße.1", "Iela");
  // Without a dot the whole code counts, and the space is dropped: 12AB.
  add_catalog_row("12 ab", "Bez punkta");
  add_catalog_row("elek.1", "Elektrība");
  // A different group with the same stem. ELEK is already taken by the row before, so this one
  // becomes ELEK2.
  add_catalog_row("ELEK.9", "Elektro");
  // Fourteen letters before the dot are cut to the limit of twelve.
  add_catalog_row("abcdefghijklmn.1", "Garš");
  add_catalog_row("x.1", "   ");
  add_catalog_row("y.1", "");
  add_catalog_row("t.1", "\t");  // only space characters count as blank here
  init_db();

  auto prefixes = prefixes_by_group();
  EXPECT_EQ(prefixes["Santehnika"], "SAN");
  EXPECT_EQ(prefixes["Ūdens"], "DENS");
  EXPECT_EQ(prefixes["Ā"], "GR");
  EXPECT_EQ(prefixes["Iela"], "STRASSE");
  EXPECT_EQ(prefixes["Bez punkta"], "12AB");
  EXPECT_EQ(prefixes["Elektrība"], "ELEK");
  EXPECT_EQ(prefixes["Elektro"], "ELEK2");
  EXPECT_EQ(prefixes["Garš"], "ABCDEFGHIJKL");
  EXPECT_EQ(prefixes["\t"], "T");
  // The twelve rows have eleven different group names; the empty one and the one of spaces get no
  // group, which leaves nine.
  EXPECT_EQ(prefixes.size(), 9u);

  ClosingConnection c = db_.connect();
  auto grouped = c.query(
      "SELECT c.code FROM catalog c JOIN catalog_groups g ON g.id = c.group_id "
      "WHERE g.name = 'Santehnika' ORDER BY c.id");
  EXPECT_EQ(grouped.size(), 2u);
  EXPECT_EQ(c.query("SELECT id FROM catalog WHERE group_id IS NULL").size(), 2u);  // the blank names
}

TEST_F(OlderFileTest, NamesJoinExistingGroupsAndTakenPrefixesCount) {
  init_db();  // makes catalog_groups and group_id
  // Groups that already exist before the older rows arrive: one whose name will be met again in
  // another letter case, and one whose prefix takes up the full twelve characters.
  with_block(db_, [](ClosingConnection& c) {
    c.execute(
        "INSERT INTO catalog_groups(name, prefix, created_at, updated_at) VALUES('Santehnika', 'SANT', 'x', 'x')");
    c.execute(
        "INSERT INTO catalog_groups(name, prefix, created_at, updated_at) VALUES('Cits', 'ABCDEFGHIJKL', 'x', 'x')");
  });
  // Joins 'Santehnika' despite the small letter, so no group is added and its code 'zz' has no say
  // in the prefix.
  add_catalog_row("zz.1", "santehnika");
  // Cut to twelve letters this is ABCDEFGHIJKL, which 'Cits' already has. To make room for a
  // number the stem is shortened to nine letters, giving ABCDEFGHI2; a short stem such as ELEK is
  // kept whole.
  add_catalog_row("abcdefghijklmnop.1", "Jauna");
  init_db();
  auto prefixes = prefixes_by_group();
  EXPECT_EQ(prefixes.size(), 3u);
  EXPECT_EQ(prefixes["Jauna"], "ABCDEFGHI2");
  ClosingConnection c = db_.connect();
  auto row =
      c.query_one("SELECT g.name FROM catalog c JOIN catalog_groups g ON g.id = c.group_id WHERE c.code = 'zz.1'");
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["name"], "Santehnika");
}

TEST_F(StoreTest, RowVisitorGivesWhatQueryGives) {
  init_db();
  ClosingConnection c = db_.connect();
  // The bound name is three bytes with a zero byte in the middle, given with its length. Code that
  // treats it as a C string would stop after 'a'.
  c.execute(
      "INSERT INTO catalog(code, group_name, name, unit, price, created_at, updated_at) "
      "VALUES('A.1', '', ?, 'h', 21, 'x', 'x')",
      {std::string("a\0b", 3)});
  const char* sql = "SELECT id, code, name, price, group_id FROM catalog";
  auto rows = c.query(sql);
  std::vector<Row> visited;
  c.each_row(sql, {}, [&](const RowView& row) {
    // Rebuilds the row from the visitor's names and values, so that it can be compared with the
    // one query() gave.
    Row object = Json::object();
    for (int column = 0; column < row.size(); ++column) object[std::string(row.name(column))] = row.value(column);
    // Column numbers follow the SELECT list from 0: 2 is the name, 3 the price, 4 the group_id.
    // The price was given as the integer 21 but is stored as a real; the group_id was left out and
    // is NULL.
    EXPECT_EQ(row.type(3), RowView::Type::real);
    EXPECT_TRUE(row.is_null(4));
    EXPECT_EQ(row.text(2).size(), 3u);
    visited.push_back(object);
  });
  // Comparing the text also tells 21 from 21.0. It fails as well if the visitor was never called,
  // since query() gave one row.
  EXPECT_EQ(json::dump_api(Json(visited)), json::dump_api(Json(rows)));
}

TEST(StoreNow, LocalTimestampForm) {
  // Checks only the form: date and time to the second, joined by T, with no fraction and no zone
  // at the end.
  EXPECT_TRUE(std::regex_match(now(), std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})")));
}

}  // namespace
}  // namespace korvo::store
