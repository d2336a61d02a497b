// Export and import through the API: the export document as Python's json
// reads it, the round trip, the tests of an import document in their
// order, all-or-nothing replacement, and the import route's size rule.
#include "korvo/server/data_safety/export_import.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <regex>

#include "korvo/server/data_safety/export_writer.hpp"
#include "korvo/server/data_safety/import_spool.hpp"
#include "korvo/server/store/settings.hpp"
#include "tests/data_safety/safety_fixtures.hpp"

namespace korvo::testing::safety {
namespace {

// These texts are compared in full with the answers, so a change of wording in the server must be
// made here as well.
constexpr const char* SIZE_MESSAGE = "Importa fails ir tukšs vai pārāk liels.";
constexpr const char* NOT_EXPORT = "Izvēlētais fails nav KORVO eksports.";
constexpr const char* BAD_VERSION = "Eksporta faila versija nav atbalstīta.";
constexpr const char* NO_TABLES = "Eksporta failā trūkst datu tabulu.";

// The smallest document the import accepts: each table it requires is there and empty. Tests
// change one member of it at a time, so a refusal can come from that member alone.
Json empty_document() {
  Json tables = Json::object();
  for (const auto& table : all_tables()) tables[table] = Json::array();
  return Json{
      {"app", "KORVO"}, {"type", "export"}, {"version", 1}, {"exported_at", "2025-01-01T00:00:00"}, {"tables", tables}};
}

class ExportImportTest : public SafetyTest {
 protected:
  // Takes raw text because some bodies are no Json value at all: broken JSON, bytes that are not
  // UTF-8, or a text that begins with a byte order mark.
  Response import_text(const std::string& body) const { return service().request("POST", "/api/import", body); }
  Response import_json(const Json& document) const { return import_text(json::dump_compact(document)); }

  // The import head with a hand-written Content-Length line (or none).
  Response import_with_length(const std::string& length_line, const std::string& body = "") const {
    // Written by hand so that the length can be wrong or absent. An empty length_line leaves the
    // header out, while "Content-Length: " sends it without a value; the two are separate cases.
    // The last empty line ends the head.
    std::string bytes = "POST /api/import HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(service().port()) + "\r\n";
    if (!length_line.empty()) bytes += length_line + "\r\n";
    return raw_request(service().port(), bytes + "\r\n" + body);
  }

  // Shows whether an import got as far as its safety backup.
  std::size_t archive_count() const { return backup_files().size(); }
};

// ---------------------------------------------------------------- export

TEST_F(ExportImportTest, ExportDocumentAsPythonReadsIt) {
  seed_all_tables();
  auto answer = service().get("/api/export");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_TRUE(std::regex_match(answer.header("Content-Disposition"),
                               std::regex(R"(attachment; filename="korvo-export-\d{8}-\d{6}\.json")")))
      << answer.header("Content-Disposition");
  // The length counts bytes, not characters; the two differ here because the Latvian letters take
  // two bytes each in UTF-8.
  EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));

  Json document = answer.json();
  // A copy, because the erasures below must not touch the document that later checks read.
  Json nine = document["tables"];
  for (const auto& table : document_tables()) nine.erase(table);
  EXPECT_EQ(nine, all_rows()) << "every column of every row, in column and rowid order";
  EXPECT_EQ(document["tables"]["works"][0]["transport_price"], 15.0) << "a REAL stays a float";

  KORVO_NEED_PROGRAMS("python3");
  TempDir scratch;
  write_file(scratch.path() / "export.json", answer.body);
  // Dumping the parsed document again and comparing it with the text fixes indentation, number
  // format and escapes in one step. The isinstance test is needed because 21 and 21.0 compare
  // equal in Python. The time must match its pattern in full, so fractions of a second or a zone
  // would fail.
  const std::string script = R"py(
import datetime, json, sys
raw = open(sys.argv[1], "rb").read()
assert not raw.startswith(b"\xef\xbb\xbf") and not raw.endswith(b"\n")
text = raw.decode("utf-8")
document = json.loads(text)
assert list(document) == ["app", "type", "version", "exported_at", "tables"], list(document)
assert document["app"] == "KORVO" and document["type"] == "export" and document["version"] == 1
datetime.datetime.strptime(document["exported_at"], "%Y-%m-%dT%H:%M:%S")
assert list(document["tables"]) == ["settings", "objects", "workers", "catalog_groups", "catalog", "works",
                                    "work_workers", "work_items", "work_expenses",
                                    "customers", "customer_objects", "work_customers", "signatures",
                                    "invoice_series", "invoices", "invoice_lines", "invoice_works", "invoice_payments", "customer_vat",
                            "catalog_group_vat", "catalog_vat"], list(document["tables"])
assert text == json.dumps(document, indent=2, ensure_ascii=False), "not the two-space pretty form"
works = document["tables"]["works"][0]
assert list(works)[:3] == ["id", "document_id", "revision"] and list(works)[-1] == "total"
assert works["address"] == "Brīvības iela 1" and isinstance(works["vat_rate"], float)
assert document["tables"]["work_items"][1]["catalog_id"] is None
print("ok")
)py";
  auto checked = run_python(script, {(scratch.path() / "export.json").string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  EXPECT_EQ(checked.output, "ok\n");
}

// Where two texts first differ, with a little of each around it.
std::string first_difference(const std::string& a, const std::string& b) {
  // If one text is the beginning of the other, this stops at the end of the shorter one: "abc" and
  // "abcd" give 3.
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  // The positions are unsigned, so subtracting 40 from a smaller one would wrap round to a huge
  // number. With a difference at 100, bytes 60 to 139 of each text are shown. The start never lies
  // beyond the end of either text, so substr does not throw.
  std::size_t from = at > 40 ? at - 40 : 0;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
         std::to_string(at) + ":\n" + a.substr(from, 80) + "\n----\n" + b.substr(from, 80);
}

// Some thousands of records with every kind of value a writer most easily
// gets wrong, in the columns the preparation appended and in one added by
// hand after them that holds every storage class, and one text far longer
// than a piece of the streamed writer, with escapes all through it.
void seed_every_kind_of_value() {
  store::ClosingConnection c = korvo::testing::test_db().connect();
  // k runs from 1 to 3000 and gives the works ids 101 to 3100, so "id > 100" later picks these and
  // not the seeded one. The column extra has no type, so SQLite converts nothing stored in it. At
  // k = 3, k * 0.1 is 0.30000000000000004, which needs 17 digits. The long name replaces 400,000
  // zeros by six bytes each, 2,400,000 bytes before escaping; its quotes, backslashes and control
  // characters make it longer still in JSON.
  c.execute_script(R"sql(
    ALTER TABLE works ADD COLUMN extra;
    WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 3000)
    INSERT INTO works(id, document_id, revision, work_date, address, notes, work_coefficient, transport_coefficient,
                      transport_price, created_at, updated_at, vat_rate, total, extra)
      SELECT 100 + k, 'KV-T-' || k, k % 7, '2025-03-07', 'Ūdens iela ' || k || ' "ā" \ /' || char(1, 9, 10, 127),
             CASE k % 3 WHEN 0 THEN '' WHEN 1 THEN 'Piezīme: ķēžu šūnas ' || k ELSE char(8, 12, 13, 31) END,
             k * 0.1, 1.0 / k, k % 11, '2025-03-07T14:05:09', '2025-03-08T09:00:00', 21, k * 1e-7 + 1e15,
             CASE k % 6 WHEN 0 THEN NULL WHEN 1 THEN k * -123456789012 WHEN 2 THEN k * 1e-300
                        WHEN 3 THEN 'ē' || char(9) || k WHEN 4 THEN -0.0 ELSE 9223372036854775807 END
      FROM n;
    INSERT INTO work_items(work_id, catalog_id, code, name, unit, quantity, unit_price, mechanism)
      SELECT id, CASE id % 2 WHEN 0 THEN NULL ELSE 1 END, 'SAN.' || id, 'Darbs ' || id, 'm²', (id % 13) * 0.37,
             1e300 / id, id % 2
      FROM works WHERE id > 100;
    INSERT INTO work_workers(work_id, worker_name) SELECT id, 'Līga ' || (id % 9) FROM works WHERE id > 100;
    INSERT INTO work_expenses(work_id, description, amount) SELECT id, 'Degviela', id / 7.0 FROM works WHERE id > 100;
    INSERT INTO objects(id, name, created_at)
      VALUES (9, replace(hex(zeroblob(200000)), '0', 'ā"\' || char(1) || ' '), '');
    UPDATE catalog SET use_count = -9223372036854775807 - 1, price = 1e16 WHERE id = 1;
    UPDATE catalog SET price = -0.0, name = '' WHERE id = 3;
  )sql");
  // The export reads through a connection of its own, which sees committed rows only.
  c.commit();
}

// The download and the desktop's file are written from cursors piece by
// piece: the text is the tree of export_payload written indented, byte for
// byte, over records with every kind of value.
TEST_F(ExportImportTest, TheStreamedTextIsTheTreesIndentedForm) {
  // The order matters: the last seed updates catalog rows 1 and 3, which must already exist.
  seed_all_tables();
  seed_document_tables();
  seed_every_kind_of_value();
  const ServiceConfig& config = korvo::testing::current_service().config();

  auto answer = service().get("/api/export");
  ASSERT_EQ(answer.status, 200);
  // A precondition of the test: with fewer pieces, the joins between them would hardly be tried.
  ASSERT_GT(answer.body.size(), 2 * data_safety::EXPORT_PIECE_BYTES) << "a text of several pieces";
  Json tree = data_safety::export_payload(config);
  // The two exports run at different moments, so the tree takes over the time of the download;
  // otherwise a turn of the second between them would fail the comparison.
  tree["exported_at"] = json::parse(answer.body)["exported_at"];
  const std::string expected = json::dump_indented(tree);
  // Compared inside EXPECT_TRUE so that a failure does not print two texts of several megabytes;
  // first_difference shows 80 bytes of each.
  EXPECT_TRUE(answer.body == expected) << first_difference(answer.body, expected);
  // The 3000 generated records and the seeded one.
  EXPECT_EQ(tree["tables"]["works"].size(), 3001u);

  // The file it was sent from had no name after it was opened.
  for (const auto& entry : fs::directory_iterator(db().parent_path())) {
    // Looks in the database's own directory, where a named temporary file would have been left.
    EXPECT_FALSE(entry.path().filename().string().starts_with("korvo-exporting-")) << entry.path();
  }
}

// A write that fails (here a full disk) fails the export, naming the file.
TEST_F(ExportImportTest, AFailedWriteFailsTheExport) {
  seed_all_tables();
  const ServiceConfig& config = korvo::testing::current_service().config();
  // On Linux this device opens normally and refuses each write with "no space left", so the
  // failure comes from writing and not from opening.
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  try {
    // The name is passed beside the descriptor, from which the text of an error could not tell it.
    data_safety::write_export(config, full, "/dev/full");
    // Records the failure without leaving the test, so the descriptor is still closed below.
    ADD_FAILURE() << "the export did not fail";
  } catch (const korvo::Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::internal);
    EXPECT_NE(std::string(error.what()).find("/dev/full"), std::string::npos) << error.what();
  }
  ::close(full);
}

// ---------------------------------------------------------------- round trip

TEST_F(ExportImportTest, ImportOfAnExportRestoresTheSameRowsWithTheSameIds) {
  seed_all_tables();
  // Kept as text and sent back unchanged, so the import reads exactly what the export wrote.
  std::string exported = service().get("/api/export").body;
  Json before = all_rows();
  {
    // The block closes this connection before the import begins to write to the same database.
    store::ClosingConnection c = korvo::testing::test_db().connect();
    c.execute("DELETE FROM works");
    c.execute("INSERT INTO objects(id, name, created_at) VALUES (50, 'Cits', '2025-05-01T00:00:00')");
    c.execute("UPDATE settings SET value = 'Cits Vārds' WHERE key = 'profile_name'");
    c.commit();
  }

  auto answer = import_text(exported);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body, R"({"ok": true})");
  EXPECT_EQ(all_rows(), before);
  // One archive, made by the import itself, as the test asks for none.
  ASSERT_EQ(archive_count(), 1u);
  Json list = service().get("/api/backups").json();
  EXPECT_EQ(list[0]["name"], backup_files().front()) << "the safety backup made just before";
  // The import must also clear away its own working directories, not just end well.
  EXPECT_EQ(leftover_temp_dirs(), 0);
}

TEST_F(ExportImportTest, EmptyDocumentEmptiesEveryTableAndRefillsTheSettings) {
  seed_all_tables();
  auto answer = import_json(empty_document());
  ASSERT_EQ(answer.status, 200) << answer.body;
  Json rows = all_rows();
  // The settings are passed over here because they do not stay empty: the import replaces them
  // with no rows, and the defaults are then filled in.
  for (const auto& table : all_tables()) {
    if (table != "settings") {
      EXPECT_EQ(rows[table].size(), 0u) << table;
    }
  }
  store::ClosingConnection c = korvo::testing::test_db().connect();
  // The five are the defaults. The profile name comes back empty, the VAT rate as 21 and the
  // installation code as six upper-case hexadecimal digits.
  EXPECT_EQ(rows["settings"].size(), 5u);
  EXPECT_TRUE(std::regex_match(store::setting(c, "installation_code"), std::regex("[0-9A-F]{6}")));
  EXPECT_EQ(store::setting(c, "profile_name"), "");
  EXPECT_EQ(store::setting(c, "vat_rate"), "21");
}

// ---------------------------------------------------------------- document tests

TEST_F(ExportImportTest, DocumentTestsComeBeforeAnyChange) {
  seed_all_tables();
  Json before = all_rows();
  // Sets one member of an otherwise good document; the lambda after it removes one.
  auto with = [](const std::string& key, const Json& value) {
    Json document = empty_document();
    document[key] = value;
    return document;
  };
  auto without = [](const std::string& key) {
    Json document = empty_document();
    document.erase(key);
    return document;
  };
  // The last of the nine in export order, so a test that stopped looking early would let this
  // document through.
  Json missing_table = empty_document();
  missing_table["tables"].erase("work_expenses");
  Json table_not_array = empty_document();
  table_not_array["tables"]["objects"] = Json::object();

  struct Case {
    std::string label;
    std::string body;
    std::string message;  // empty: any message but the known ones
  };
  // A version is first read as a whole number and then compared with 1. 0.5 is cut to 0 and false
  // counts as 0, so both get BAD_VERSION; null, a list and the text "1.0" cannot be read that way
  // and get another message. An absent version gets BAD_VERSION, not the answer for null. For the
  // tables, null and an empty list count as missing, while a filled list or a text is a different
  // error.
  const std::vector<Case> cases = {
      {"array", "[]", NOT_EXPORT},
      {"text", "\"KORVO\"", NOT_EXPORT},
      {"wrong app", json::dump_compact(with("app", "korvo")), NOT_EXPORT},
      {"no type", json::dump_compact(without("type")), NOT_EXPORT},
      {"backup type", json::dump_compact(with("type", "backup")), NOT_EXPORT},
      {"version 2", json::dump_compact(with("version", 2)), BAD_VERSION},
      {"version \"2\"", json::dump_compact(with("version", "2")), BAD_VERSION},
      {"version 0.5", json::dump_compact(with("version", 0.5)), BAD_VERSION},
      {"version false", json::dump_compact(with("version", false)), BAD_VERSION},
      {"no version", json::dump_compact(without("version")), BAD_VERSION},
      {"version null", json::dump_compact(with("version", nullptr)), ""},
      {"version \"1.0\"", json::dump_compact(with("version", "1.0")), ""},
      {"version array", json::dump_compact(with("version", Json::array({1}))), ""},
      {"tables a list", json::dump_compact(with("tables", Json::array({1}))), ""},
      {"tables a text", json::dump_compact(with("tables", "x")), ""},
      {"no tables", json::dump_compact(without("tables")), NO_TABLES},
      {"tables null", json::dump_compact(with("tables", nullptr)), NO_TABLES},
      {"tables empty list", json::dump_compact(with("tables", Json::array())), NO_TABLES},
      {"a table missing", json::dump_compact(missing_table), NO_TABLES},
      {"a table not a list", json::dump_compact(table_not_array), NO_TABLES},
      {"not JSON", "{\"app\": ", ""},
      {"not UTF-8", "{\"app\": \"\xFF\"}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answer = import_text(c.body);
    EXPECT_EQ(answer.status, 400) << answer.body;
    std::string message = answer.json().value("error", "");
    if (c.message.empty()) {
      EXPECT_FALSE(message.empty());
      // An empty message stands for an answer in other words, so none of the three known texts may
      // appear.
      for (const char* known : {NOT_EXPORT, BAD_VERSION, NO_TABLES}) EXPECT_NE(message, known);
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
  // Checked once after the loop, which is enough: a change or an archive from one of the cases
  // would still be there.
  EXPECT_EQ(all_rows(), before);
  EXPECT_EQ(archive_count(), 0u) << "a document refused by these tests makes no safety backup";
}

TEST_F(ExportImportTest, VersionsReadAsTheWholeNumberOne) {
  // The text " +01 " loses its spaces, sign and leading zero, 1.9 is cut to 1, and true counts as
  // 1. The number 1.0 passes here although the text "1.0" is refused in the test above.
  for (const Json& version : {Json(1), Json(1.0), Json("1"), Json(" +01 "), Json(1.9), Json(true)}) {
    SCOPED_TRACE(json::dump_compact(version));
    Json document = empty_document();
    document["version"] = version;
    auto answer = import_json(document);
    EXPECT_EQ(answer.status, 200) << answer.body;
  }
}

// ---------------------------------------------------------------- rows

TEST_F(ExportImportTest, BadRowsChangeNothing) {
  seed_all_tables();
  // Starts from a full export that would import well, so the one edit of a case is what gets it
  // refused.
  Json exported = service().get("/api/export").json();
  Json before = all_rows();

  // Works on a copy, so the cases do not build on one another, and hands the edit only the tables.
  auto changed = [&](const std::function<void(Json&)>& edit) {
    Json document = exported;
    edit(document["tables"]);
    return json::dump_compact(document);
  };
  struct Case {
    std::string label;
    std::string body;
    int status;
    // Parts that the message must contain; an empty list leaves the wording open and checks the
    // status alone.
    std::vector<std::string> mentions;
  };
  // The first row decides the columns, so an unknown key is an error there. A later row without
  // one of those keys gets null for it, which created_at does not allow: a 409 from the database,
  // not a 400. A clash of catalog codes has a message of its own instead of the general one.
  const std::vector<Case> cases = {
      {"unknown key in a first row",
       changed([](Json& t) { t["works"][0]["bogus_column"] = 1; }),
       400,
       {"works", "bogus_column"}},
      {"first row not an object", changed([](Json& t) { t["objects"][0] = 5; }), 400, {"objects"}},
      {"later row not an object", changed([](Json& t) { t["objects"].push_back("x"); }), 400, {"objects"}},
      {"a value that is a list", changed([](Json& t) { t["workers"][1]["name"] = Json::array({"a"}); }), 400, {}},
      {"a later row lacks a NOT NULL key",
       changed([](Json& t) { t["objects"][1].erase("created_at"); }),
       409,
       {"Datus neizdevās saglabāt datubāzes integritātes pārbaudes dēļ."}},
      {"a duplicate code",
       changed([](Json& t) { t["catalog"][1]["code"] = "san.1"; }),
       409,
       {"Šāds kataloga kods jau eksistē."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Taken in each round, because every case adds one archive that stays.
    std::size_t archives_before = archive_count();
    auto answer = import_text(c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    std::string message = answer.json().value("error", "");
    for (const auto& part : c.mentions) EXPECT_NE(message.find(part), std::string::npos) << message;
    EXPECT_EQ(all_rows(), before);
    EXPECT_EQ(archive_count(), archives_before + 1) << "the safety backup stays";
  }
}

TEST_F(ExportImportTest, RowsTakeTheFirstRowsColumns) {
  Json document = empty_document();
  // Column names compare as SQLite compares them: without ASCII case.
  document["tables"]["objects"] = Json::array({
      {{"ID", 3}, {"Name", "Pirmais"}, {"created_AT", "2025-01-01T00:00:00"}},
      {{"ID", 4}, {"Name", "Otrais"}, {"created_AT", "2025-01-02T00:00:00"}, {"not_listed", "ignored"}},
  });
  // Foreign keys are off during the import: an item of no work is stored.
  document["tables"]["work_items"] = Json::array({
      {{"id", 1},
       {"work_id", 999},
       {"code", "A.1"},
       {"name", "Darbs"},
       {"unit", "h"},
       {"quantity", 2},
       {"unit_price", 1.5},
       {"mechanism", true}},
  });
  // A key that a later row lacks stores null where the column allows it.
  document["tables"]["catalog"] = Json::array({
      {{"id", 1},
       {"code", "A.1"},
       {"group_id", 1},
       {"group_name", ""},
       {"name", "Darbs"},
       {"unit", "h"},
       {"price", 3},
       {"created_at", "t"},
       {"updated_at", "t"}},
      {{"id", 2},
       {"code", "A.2"},
       {"group_name", ""},
       {"name", "Cits"},
       {"unit", "h"},
       {"price", 4.25},
       {"created_at", "t"},
       {"updated_at", "t"}},
  });
  auto answer = import_json(document);
  ASSERT_EQ(answer.status, 200) << answer.body;

  Json rows = all_rows();
  // The rows come back under the table's own column names, not the spelling of the document. The
  // key "not_listed" is dropped without an error because the first row does not have it.
  EXPECT_EQ(rows["objects"], Json::array({
                                 {{"id", 3}, {"name", "Pirmais"}, {"created_at", "2025-01-01T00:00:00"}},
                                 {{"id", 4}, {"name", "Otrais"}, {"created_at", "2025-01-02T00:00:00"}},
                             }));
  ASSERT_EQ(rows["work_items"].size(), 1u);
  EXPECT_EQ(rows["work_items"][0]["work_id"], 999);
  EXPECT_EQ(rows["work_items"][0]["mechanism"], 1) << "true binds as 1";
  EXPECT_EQ(rows["work_items"][0]["quantity"], 2.0);
  EXPECT_EQ(rows["catalog"][0]["group_id"], 1);
  // The first row names group_id and the second lacks it, so null is stored there.
  EXPECT_TRUE(rows["catalog"][1]["group_id"].is_null());
}

TEST_F(ExportImportTest, IdentifiersAndValuesNeverBecomeStatementText) {
  seed_all_tables();
  Json before = all_rows();
  Json document = empty_document();
  // As a key this text has to match a column of objects. It matches none, so the import is refused
  // before it could become part of a statement.
  document["tables"]["objects"] = Json::array({{{"name\" TEXT); DROP TABLE works; --", "x"}, {"created_at", "t"}}});
  auto refused = import_json(document);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(all_rows(), before);

  // As a value the same kind of text is ordinary data and must come back unchanged. Reading it
  // through all_rows() also shows that the works table is still there.
  document["tables"]["objects"] = Json::array({{{"id", 1}, {"name", "'); DROP TABLE works; --"}, {"created_at", "t"}}});
  ASSERT_EQ(import_json(document).status, 200);
  EXPECT_EQ(all_rows()["objects"][0]["name"], "'); DROP TABLE works; --");
}

// ---------------------------------------------------------------- the body

// Sends an import head that announces `length` bytes and none of them, and
// waits at most 10 s for the answer while the connection stays open.
std::string answer_without_body(std::uint16_t port, const std::string& length) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  // An empty answer makes the caller's searches fail, so a failed connection counts as a failed
  // test.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "";
  }
  // Without this limit, a server that waited for the announced body would hold the test forever.
  // When the time runs out, recv returns -1 and the loop below ends with what has come so far.
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string head = "POST /api/import HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nContent-Length: " + length + "\r\n\r\n";
  ::send(fd, head.data(), head.size(), 0);
  // The answer may arrive in several pieces. Reading goes on until the server closes the
  // connection, which ends a response in HTTP/1.0.
  std::string answer;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return answer;
}

TEST_F(ExportImportTest, SizeRuleOfTheImportBody) {
  std::string document = json::dump_compact(empty_document());

  // Beyond the 25 MiB an earlier version read at most: a firm's export of
  // some 10,000 records is that large.
  std::string large = document + std::string(26214400 + 1 - document.size(), ' ');
  // The text is padded with spaces to 26,214,401 bytes, one more than 25 MiB. JSON allows white
  // space after the value, so the document stays valid.
  auto accepted = import_text(large);
  EXPECT_EQ(accepted.status, 200) << accepted.body;

  // One byte above the limit: answered at once, without waiting for the body.
  std::string above = answer_without_body(service().port(), std::to_string(data_safety::MAX_IMPORT_BYTES + 1));
  // The body is never sent, so an answer can only come from the announced length.
  EXPECT_NE(above.find("HTTP/1.0 400"), std::string::npos) << above;
  EXPECT_NE(above.find(SIZE_MESSAGE), std::string::npos) << above;

  // No room on the disk for the body and the import's work beside it: the
  // same, in words of its own.
  data_safety::set_import_room_reserve(std::uint64_t{1} << 62);
  // The reserve is now 2^62 bytes, more than a disk has free, so the check for room fails whatever
  // the machine. The announced length is one that was accepted above, which leaves the room as the
  // reason for the refusal.
  std::string no_room = answer_without_body(service().port(), std::to_string(large.size()));
  // Back to 64 MiB before the checks. The reserve belongs to the process and not to this test, so
  // later imports would otherwise be refused.
  data_safety::set_import_room_reserve(std::uint64_t{64} << 20);
  EXPECT_NE(no_room.find("HTTP/1.0 400"), std::string::npos) << no_room;
  EXPECT_NE(no_room.find("Diskā nav pietiekami daudz brīvas vietas importam: vajag "), std::string::npos) << no_room;

  struct Case {
    std::string length_line;
    std::string message;  // empty: any other message
  };
  // The long row of nines does not fit in 64 bits, yet it must count as too large and not as
  // unreadable. "abc" is no number at all and gets another message.
  const std::vector<Case> cases = {
      {"", SIZE_MESSAGE},
      {"Content-Length: ", SIZE_MESSAGE},
      {"Content-Length: 0", SIZE_MESSAGE},
      {"Content-Length: -5", SIZE_MESSAGE},
      {"Content-Length: 99999999999999999999999", SIZE_MESSAGE},
      {"Content-Length: abc", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length_line);
    auto answer = import_with_length(c.length_line);
    EXPECT_EQ(answer.status, 400);
    std::string message = answer.json().value("error", "");
    if (c.message.empty()) {
      EXPECT_NE(message, SIZE_MESSAGE);
      EXPECT_FALSE(message.empty());
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
  // The refusals by size, by room and by a bad length all come before the backup step.
  EXPECT_EQ(archive_count(), 1u) << "only the accepted import made a safety backup";
}

TEST_F(ExportImportTest, ByteOrderMarkIsSkipped) {
  // The mark is the three bytes EF BB BF, which some editors put before UTF-8 text; the export
  // itself writes none. The indented form is used here, so the import also reads a text with line
  // breaks.
  auto answer = import_text("\xEF\xBB\xBF" + json::dump_indented(empty_document()));
  EXPECT_EQ(answer.status, 200) << answer.body;
}

}  // namespace
}  // namespace korvo::testing::safety
