// Imports read as a stream: values a column cannot hold as the service reads
// them are refused, orphaned child rows stay but are never adopted by a new
// record, key order and duplicate keys count as in a parsed document, the
// parser's refusals are the service's Latvian texts, and imports that arrive
// together wait for each other instead of failing.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "tests/data_safety/safety_fixtures.hpp"

namespace korvo::testing::safety {
namespace {

// Builds a valid export with a correct header and every table from all_tables() as an empty array.
// Tests fill in only the tables they are about, or splice extra keys into its dumped text.
Json empty_document() {
  Json tables = Json::object();
  for (const auto& table : all_tables()) tables[table] = Json::array();
  return Json{
      {"app", "KORVO"}, {"type", "export"}, {"version", 1}, {"exported_at", "2025-01-01T00:00:00"}, {"tables", tables}};
}

class ImportRowsTest : public SafetyTest {
 protected:
  // Posts the body byte for byte, so a test can send broken JSON, a chosen key order or the same
  // key twice, which a Json value could not carry.
  Response import_text(const std::string& body) const { return service().request("POST", "/api/import", body); }
  Response import_json(const Json& document) const { return import_text(json::dump_compact(document)); }
};

// Each case takes the valid export and changes a single cell, so the answer can only come from
// that value. After each case the untouched export is imported again, which keeps the cases
// independent of each other.
TEST_F(ImportRowsTest, ValuesTheirColumnCannotHoldAreRefused) {
  seed_all_tables();
  Json exported = service().get("/api/export").json();
  Json before = all_rows();

  struct Case {
    std::string table;
    // The refusal texts count records from 1, so row 1 of work_items is reported as "2. ieraksta".
    std::size_t row;  // 0-based in the array
    std::string column;
    Json value;
    int status;
    std::string message;    // for 400
    Json stored = nullptr;  // for 200: the value read back
  };
  const std::vector<Case> cases = {
      {"works", 0, "revision", "abc", 400,
       "Tabulas works 1. ieraksta kolonnas \"revision\" vērtība nav vesels skaitlis."},
      {"works", 0, "revision", 2.5, 400,
       "Tabulas works 1. ieraksta kolonnas \"revision\" vērtība nav vesels skaitlis."},
      {"works", 0, "total", "abc", 400, "Tabulas works 1. ieraksta kolonnas \"total\" vērtība nav skaitlis."},
      {"work_items", 1, "quantity", "daudz", 400,
       "Tabulas work_items 2. ieraksta kolonnas \"quantity\" vērtība nav skaitlis."},
      {"workers", 1, "active", "jā", 400,
       "Tabulas workers 2. ieraksta kolonnas \"active\" vērtība nav vesels skaitlis."},
      {"objects", 1, "id", "ceturtais", 400,
       "Tabulas objects 2. ieraksta kolonnas \"id\" vērtība nav vesels skaitlis."},
      {"works", 0, "revision", nullptr, 409, ""},
      // What the column's affinity turns into its own type is stored as such.
      {"works", 0, "revision", "3", 200, "", 3},
      {"catalog", 0, "price", "12.5", 200, "", 12.5},
      {"objects", 1, "name", 5, 200, "", "5"},
      {"work_items", 0, "catalog_id", nullptr, 200, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table + "[" + std::to_string(c.row) + "]." + c.column + " = " + json::dump_compact(c.value));
    Json document = exported;
    // Works on a copy; the exported document must stay unchanged because it is imported again at
    // the end of each round.
    document["tables"][c.table][c.row][c.column] = c.value;
    Response answer = import_json(document);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // Only a 400 has its text compared. The null revision is answered 409, and for that case the
    // status and the unchanged rows are what counts.
    if (c.status == 400) {
      EXPECT_EQ(answer.json().value("error", ""), c.message);
    }
    if (c.status == 200) {
      // Json comparison tells a number from a string, so this checks the stored type too: the text
      // "3" sent for revision must come back as the number 3, and the number 5 sent as a name as
      // the text "5".
      EXPECT_EQ(all_rows()[c.table][c.row][c.column], c.stored);
    } else {
      // A refused import must leave nothing behind, not even rows of tables that come before the
      // bad one, so all nine tables are compared.
      EXPECT_EQ(all_rows(), before);
    }
    // The record can still be changed.
    Json change = work_request("Brīvības iela 2");
    // Work 7 is the one seeded by seed_all_tables(). Saving it shows that the value just imported
    // or refused has not left the record unusable.
    Response changed = service().put("/api/works/7", change);
    EXPECT_EQ(changed.status, 200) << changed.body;
    // Undoes both the case and the change to work 7. It is an ASSERT because later cases would
    // otherwise be compared with the wrong starting rows.
    ASSERT_EQ(import_json(exported).status, 200);
    before = all_rows();
  }
}

// The document has children of work 3 and a catalog row of group 4, but neither parent. If new ids
// simply started from 1 in the empty parent tables, a new work would sooner or later be given id 3
// and show a stranger's item, worker and expense.
TEST_F(ImportRowsTest, ChildRowsOfMissingRecordsAreKeptButNeverAdopted) {
  Json document = empty_document();
  document["tables"]["work_items"] = Json::array({{{"id", 1},
                                                   {"work_id", 3},
                                                   {"catalog_id", 5},
                                                   {"code", "X.1"},
                                                   {"name", "Svešs darbs"},
                                                   {"unit", "h"},
                                                   {"quantity", 1},
                                                   {"unit_price", 99},
                                                   {"mechanism", 0}}});
  document["tables"]["work_workers"] = Json::array({{{"work_id", 3}, {"worker_name", "Svešinieks"}}});
  document["tables"]["work_expenses"] =
      Json::array({{{"id", 1}, {"work_id", 3}, {"description", "Svešs"}, {"amount", 7}}});
  document["tables"]["catalog"] = Json::array({{{"id", 2},
                                                {"code", "Y.1"},
                                                {"group_id", 4},
                                                {"group_name", "Bez grupas"},
                                                {"name", "Darbs"},
                                                {"unit", "h"},
                                                {"price", 1},
                                                {"active", 1},
                                                {"use_count", 0},
                                                {"created_at", "x"},
                                                {"updated_at", "x"}}});
  ASSERT_EQ(import_json(document).status, 200);
  EXPECT_EQ(all_rows()["work_items"].size(), 1u) << "the orphaned item stays";

  // Four works are needed: numbering from 1 would give 1, 2, 3, 4 and so reach the orphans' id 3.
  // Each id must instead lie above 3.
  for (int i = 1; i <= 4; ++i) {
    Response created = service().post("/api/works", work_request("Jauns " + std::to_string(i)));
    ASSERT_EQ(created.status, 201) << created.body;
    EXPECT_GT(created.json()["id"].get<std::int64_t>(), 3);
  }
  Json listing = service().get("/api/works").json();
  ASSERT_EQ(listing.size(), 4u);
  for (const auto& work : listing) {
    SCOPED_TRACE(json::dump_compact(work["address"]));
    // Exactly one item, the one work_request() sends, proves that the orphan "X.1" was not
    // attached; the workers and expenses below are checked the same way.
    ASSERT_EQ(work["items"].size(), 1u);
    EXPECT_EQ(work["items"][0]["code"], "EL.1");
    EXPECT_EQ(work["workers"], Json::array({"Anna"}));
    EXPECT_EQ(work["expenses"].size(), 0u);
  }
  Response group = service().post("/api/catalog_groups", Json{{"name", "Jauna grupa"}, {"prefix", "JG"}});
  ASSERT_EQ(group.status, 201) << group.body;
  store::ClosingConnection c = korvo::testing::test_db().connect();
  // One new group is enough here, because its id has to be above the 4 that the catalog row refers
  // to, not merely different from it.
  EXPECT_GT(c.query_one("SELECT max(id) AS id FROM catalog_groups")->at("id").get<std::int64_t>(), 4);
}

TEST_F(ImportRowsTest, KeysCountAsInAParsedDocument) {
  // The dumped tables object ends in a brace. Cases that add keys cut it off with substr and
  // append their own text, so "objects" already stands there once as an empty array before the
  // case's own "objects" follows.
  std::string tables = json::dump_compact(empty_document()["tables"]);
  struct Case {
    std::string label;
    std::string body;
    std::vector<std::string> objects;  // names stored
  };
  // In the third case "objects" occurs three times: empty, then [5], then the real row. The 5 is
  // no row, yet the import must succeed, so a value replaced by a later duplicate must not cause a
  // refusal.
  const std::vector<Case> cases = {
      {"the tables before the header",
       R"({"tables": )" + tables.substr(0, tables.size() - 1) +
           R"(, "objects": [{"id": 1, "name": "Pirmais", "created_at": "x"}]}, "version": 1, "type": "export", "app": "KORVO"})",
       {"Pirmais"}},
      {"a header key given twice: the last counts",
       R"({"app": "korvo", "type": "export", "version": 2, "version": 1, "app": "KORVO", "tables": )" + tables + "}",
       {}},
      {"a table given twice: the last counts",
       R"({"app": "KORVO", "type": "export", "version": 1, "tables": )" + tables.substr(0, tables.size() - 1) +
           R"(, "objects": [5], "objects": [{"id": 2, "name": "Otrais", "created_at": "x"}]}})",
       {"Otrais"}},
      {"a row key given twice: the last value counts, in the first place",
       R"({"app": "KORVO", "type": "export", "version": 1, "tables": )" + tables.substr(0, tables.size() - 1) +
           R"(, "objects": [{"name": "Vecais", "id": 3, "created_at": "x", "name": "Jaunais"}]}})",
       {"Jaunais"}},
      {"nested values under keys that are no column",
       R"({"app": "KORVO", "extra": {"tables": 5}, "type": "export", "version": 1, "tables": )" +
           tables.substr(0, tables.size() - 1) +
           R"(, "more": {"objects": 1}, "objects": [{"id": 4, "name": "Ceturtais", "created_at": "x"}, )"
           R"({"id": 5, "name": "Piektais", "created_at": "x", "note": {"deep": [1, {"x": 2}]}}]}})",
       {"Ceturtais", "Piektais"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Response answer = import_text(c.body);
    ASSERT_EQ(answer.status, 200) << answer.body;
    Json rows = all_rows();
    std::vector<std::string> names;
    for (const auto& row : rows["objects"]) names.push_back(row["name"]);
    // The names must match exactly, so rows of the previous case may not remain: the second case
    // has no objects and expects "Pirmais" from the first to be gone.
    EXPECT_EQ(names, c.objects);
  }
}

TEST_F(ImportRowsTest, TextThatIsNoJsonIsRefusedWithTheParsersLatvianText) {
  // The explicit length 17 keeps the NUL byte after the 16 characters of JSON; without it the
  // string would end at the brace and be valid.
  const std::vector<std::string> bodies = {
      "{\"app\": ",
      "{\"app\": \"KORVO\"} x",
      "{\"tables\": [1, 2,]}",
      "{\"version\": 1e999}",
      std::string("{\"app\": \"KORVO\"}\0", 17),
      std::string(300, '[') + std::string(300, ']'),
      "\xEF\xBB\xBF\xEF\xBB\xBF{}",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 40));
    // One leading byte order mark is taken off before parsing, as the expected text is for the
    // body without it. The last body has two, so the parser still meets the second and refuses it.
    std::string text = body.starts_with("\xEF\xBB\xBF") ? body.substr(3) : body;
    std::string expected;
    try {
      // The expected text is taken from the parser itself. A body that parses would make the case
      // meaningless, so that fails the test at once.
      json::parse(text);
      FAIL() << "the text is JSON";
    } catch (const json::ParseError& error) {
      expected = std::string("Nederīgs JSON: ") + error.what();
    }
    Response answer = import_text(body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.json().value("error", ""), expected);
  }
  // Text that cannot be parsed is refused before a safety backup is made.
  EXPECT_EQ(backup_files().size(), 0u);
}

TEST_F(ImportRowsTest, ImportsArrivingTogetherAllSucceed) {
  seed_all_tables();
  std::string exported = service().get("/api/export").body;
  Json before = all_rows();
  constexpr int IMPORTS = 5;
  // Sized before the threads start, so each thread writes its own element and no lock is needed;
  // the values are read only after the joins.
  std::vector<int> statuses(IMPORTS);
  std::vector<std::thread> threads;
  for (int i = 0; i < IMPORTS; ++i) {
    threads.emplace_back([&, i] { statuses[i] = import_text(exported).status; });
  }
  for (auto& thread : threads) thread.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  // All the imports carry the same export of the current rows, so whatever order they run in, the
  // result must equal the start.
  EXPECT_EQ(all_rows(), before);
  EXPECT_EQ(backup_files().size(), static_cast<std::size_t>(IMPORTS)) << "one safety backup each";
}

}  // namespace
}  // namespace korvo::testing::safety
