// The tables of the customer's document (customers, customer_objects,
// work_customers, signatures) in the export, the import and the restore:
// they follow the nine in the export document, an import that holds them
// replaces them, one without them (an older version's document) keeps the
// register and drops the links, and archives with and without them restore.
#include <gtest/gtest.h>

#include "tests/data_safety/safety_fixtures.hpp"

namespace korvo::testing::safety {
namespace {

// The tests compare whole tables: every_row() equals the "tables" member of an export, and
// all_rows() is the same without the tables that document_tables() names. The helpers return the
// full Response, so a refused request can be examined as well as an accepted one.
class DocumentTablesTest : public SafetyTest {
 protected:
  Response import_json(const Json& document) const {
    return service().request("POST", "/api/import", json::dump_compact(document));
  }
  Json exported() const { return service().get("/api/export").json(); }
  // The name goes into the path unescaped, which suits archive names made of letters, digits,
  // hyphens and dots.
  Response restore(const std::string& name) const {
    return service().request("POST", "/api/backups/" + name + "/restore");
  }

  // Holds export.json for the Python script and older.db for the hand-made archive as long as the
  // test object lives.
  TempDir scratch_;
};

// The rows are compared here by value. The script then tests what that does not show: the order of
// tables and columns as another JSON reader meets them. Its slice [9:] skips the nine and lists
// the twelve names after them, so a new table must be added there in its place.
TEST_F(DocumentTablesTest, ExportHoldsThemAfterTheNineAsPythonReadsIt) {
  seed_all_tables();
  seed_document_tables();
  Response answer = service().get("/api/export");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json()["tables"], every_row());

  KORVO_NEED_PROGRAMS("python3");
  write_file(scratch_.path() / "export.json", answer.body);
  // The strokes column holds JSON as text, so the script decodes it a second time to reach [[[1,
  // 2], [3.5, 4]]]; a writer that nested it as a list would fail at json.loads.
  const std::string script = R"py(
import json, sys
document = json.load(open(sys.argv[1], encoding="utf-8"))
tables = document["tables"]
assert list(tables)[9:] == ["customers", "customer_objects", "work_customers", "signatures",
                            "invoice_series", "invoices", "invoice_lines", "invoice_works", "invoice_payments", "customer_vat",
                            "catalog_group_vat", "catalog_vat"], list(tables)
assert list(tables["customers"][0]) == ["id", "name", "reg_number", "personal_code", "address", "email", "phone",
                                        "notes", "created_at", "updated_at"], list(tables["customers"][0])
assert tables["customers"][0]["name"] == 'SIA "Bērziņš"'
assert tables["customer_objects"] == [{"customer_id": 2, "object_id": 1}, {"customer_id": 2, "object_id": 4},
                                      {"customer_id": 5, "object_id": 4}], tables["customer_objects"]
assert tables["work_customers"] == [{"work_id": 7, "customer_id": 2}]
signature = tables["signatures"][0]
assert list(signature) == ["id", "work_id", "role", "signer_name", "signed_at", "revision", "width", "height",
                           "strokes", "customer_id"], list(signature)
assert signature["customer_id"] == 2
assert json.loads(signature["strokes"]) == [[[1, 2], [3.5, 4]]]
print("ok")
)py";
  auto checked = run_python(script, {(scratch_.path() / "export.json").string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  // The exit code shows that no assert failed; the printed word shows that the script ran to its
  // last line.
  EXPECT_EQ(checked.output, "ok\n");
}

TEST_F(DocumentTablesTest, ImportOfAnExportRestoresThemWithTheirIds) {
  seed_all_tables();
  seed_document_tables();
  // Text and rows are both taken before the edits. The text goes back byte for byte as it came,
  // with no parse and dump between.
  std::string text = service().get("/api/export").body;
  Json before = every_row();
  // The edits differ in kind: a row lost, a row too many and a value changed. The seed links work
  // 7 to customer 2, so moving the link to 5 makes the customer read at the end of the test a real
  // check.
  service().sql("DELETE FROM signatures WHERE id = 3");
  service().sql("INSERT INTO customers(id, name, created_at, updated_at) VALUES (9, 'Cits', 'x', 'x')");
  service().sql("UPDATE work_customers SET customer_id = 5");

  Response answer = service().request("POST", "/api/import", text);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body, R"({"ok": true})");
  EXPECT_EQ(every_row(), before);

  // The restored links work as the routes read them.
  Json signatures = service().get("/api/works/7/signatures").json();
  // "stale" is no column of signatures; it follows from the revision a signature was given for.
  // With the record at revision 2, the signature for 2 is current and the one for 1 is stale, so a
  // revision lost in the import would show here.
  EXPECT_EQ(signatures["current_revision"], 2);
  ASSERT_EQ(signatures["signatures"].size(), 2u);
  EXPECT_EQ(signatures["signatures"][0]["stale"], false);
  EXPECT_EQ(signatures["signatures"][1]["stale"], true) << "given for revision 1";
  EXPECT_EQ(service().get("/api/works/7/customer").json()["customer"]["id"], 2);
}

TEST_F(DocumentTablesTest, DocumentThatHoldsThemReplacesThem) {
  seed_all_tables();
  seed_document_tables();
  Json document = exported();
  document["tables"]["customers"] = Json::array({{{"id", 11},
                                                  {"name", "Jauns klients"},
                                                  {"reg_number", ""},
                                                  {"personal_code", ""},
                                                  {"address", ""},
                                                  {"email", ""},
                                                  {"phone", ""},
                                                  {"notes", ""},
                                                  {"created_at", "t"},
                                                  {"updated_at", "t"}}});
  document["tables"]["customer_objects"] = Json::array({{{"customer_id", 11}, {"object_id", 1}}});
  // An empty list is not the same as an absent table: it says that the table has no rows, and the
  // import empties it.
  document["tables"]["work_customers"] = Json::array();
  ASSERT_EQ(import_json(document).status, 200);
  Json rows = document_rows();
  ASSERT_EQ(rows["customers"].size(), 1u);
  EXPECT_EQ(rows["customers"][0]["name"], "Jauns klients");
  EXPECT_EQ(rows["customer_objects"], document["tables"]["customer_objects"]);
  EXPECT_EQ(rows["work_customers"], Json::array());
  // The first signature still names customer 2, who is not in the changed document. It is stored
  // as given, because the import does not enforce foreign keys.
  EXPECT_EQ(rows["signatures"], document["tables"]["signatures"]);
}

// A document of an older version: the nine tables are replaced, the
// customer register stays, and the links into the replaced objects and
// records go.
TEST_F(DocumentTablesTest, DocumentWithoutThemKeepsTheRegisterAndDropsTheLinks) {
  seed_all_tables();
  seed_document_tables();
  Json document = exported();
  for (const auto& table : document_tables()) document["tables"].erase(table);
  // The seed links customer 2 to object 1, and this object has the same id. A link kept by its
  // number would thus still find a row, but now one with another name; the test expects the link
  // to go all the same.
  document["tables"]["objects"] = Json::array({{{"id", 1}, {"name", "Cits nams"}, {"created_at", "t"}}});
  // Read before the import, as the value the register must still have after it.
  Json customers = document_rows()["customers"];

  Response answer = import_json(document);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body, R"({"ok": true})");
  Json rows = document_rows();
  EXPECT_EQ(rows["customers"], customers);
  for (const auto& table : {"customer_objects", "work_customers", "signatures"}) {
    EXPECT_EQ(rows[table], Json::array()) << table;
  }
  EXPECT_EQ(all_rows()["objects"], document["tables"]["objects"]);
  EXPECT_EQ(service().get("/api/customers/2").json()["object_ids"], Json::array());

  // A new customer comes after the kept ones.
  Response created = service().post("/api/customers", {{"name", "Vēl viens"}});
  // The highest id kept is 5, so the next is 6.
  EXPECT_EQ(created.json()["id"], 6);
}

TEST_F(DocumentTablesTest, BadTablesChangeNothing) {
  seed_all_tables();
  seed_document_tables();
  Json document = exported();
  Json before = every_row();
  struct Case {
    std::string label;
    std::function<void(Json&)> edit;
    int status;
    std::string message;  // the whole message, or a part of it
    // False where the form of the document is refused, which comes before the safety backup; true
    // where the rows fail, which comes after it.
    bool backup_made;
  };
  // Status 400 is for data that cannot be taken as rows of the table, 409 for rows that break a
  // constraint of the database.
  const std::vector<Case> cases = {
      {"a table that is no list", [](Json& t) { t["signatures"] = Json::object(); }, 400,
       "Eksporta faila tabula signatures nav saraksts.", false},
      {"a column the table lacks", [](Json& t) { t["customers"][0]["vat"] = "x"; }, 400, "customers", true},
      {"a signature role twice", [](Json& t) { t["signatures"][1]["role"] = "customer"; }, 409,
       "Datus neizdevās saglabāt datubāzes integritātes pārbaudes dēļ.", true},
      {"a customer without a name", [](Json& t) { t["customers"][1]["name"] = nullptr; }, 409,
       "Datus neizdevās saglabāt datubāzes integritātes pārbaudes dēļ.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case edits a fresh copy, so one flaw does not carry over into the next case.
    Json changed = document;
    c.edit(changed["tables"]);
    // Counted anew for each case, because the safety backups of earlier cases stay on the disk.
    std::size_t archives = backup_files().size();
    Response answer = import_json(changed);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_NE(answer.json().value("error", "").find(c.message), std::string::npos) << answer.body;
    // The comparison covers the tables the case did not touch too, so a replacement left half done
    // would be seen.
    EXPECT_EQ(every_row(), before);
    EXPECT_EQ(backup_files().size(), archives + (c.backup_made ? 1 : 0));
  }
}

TEST_F(DocumentTablesTest, ArchivesWithAndWithoutThemRestore) {
  seed_all_tables();
  seed_document_tables();
  Json with_them = every_row();

  // An archive of this version holds them and brings them back.
  Response made = service().request("POST", "/api/backups");
  ASSERT_EQ(made.status, 201) << made.body;
  std::string name = made.json()["backup"]["name"];
  service().sql("DELETE FROM signatures");
  service().sql("DELETE FROM customers");
  Response restored = restore(name);
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(every_row(), with_them);

  // An archive of an older version lacks them: it restores, and the
  // preparation makes them (empty).
  fs::path older = copy_of_live_db(scratch_.path(), "older.db");
  {
    // The inner block closes the connection before put_archive reads the file.
    store::ClosingConnection c(older);
    // Goes from the last name to the first, so that link tables are dropped before the customers
    // they refer to. Where foreign keys are enforced, SQLite deletes a table's rows before
    // dropping it and fails if others still refer to them.
    for (auto table = document_tables().rbegin(); table != document_tables().rend(); ++table) {
      c.execute("DROP TABLE " + *table);
    }
    c.commit();
  }
  put_archive("korvo-backup-20240101-000000.zip", {{"korvo.db", older, "", 0}});
  restored = restore("korvo-backup-20240101-000000.zip");
  ASSERT_EQ(restored.status, 200) << restored.body;
  // The copy was taken after the first restore, so its nine tables hold the rows of with_them.
  Json nine = with_them;
  for (const auto& table : document_tables()) nine.erase(table);
  EXPECT_EQ(all_rows(), nine);
  Json added = document_rows();
  for (const auto& [table, rows] : added.items()) EXPECT_EQ(rows, Json::array()) << table;
  // Reading shows that the tables exist and are empty; this shows that the register also takes new
  // rows.
  EXPECT_EQ(service().post("/api/customers", {{"name", "Pēc atjaunošanas"}}).status, 201);
}

}  // namespace
}  // namespace korvo::testing::safety
