// The desktop bridge through a display-less shell: the names it suggests,
// the paths it writes, its answers for each failure of the PDF print, and
// the export written atomically as a document that the import accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "common_core/platform/files.hpp"
#include "korvo/desktop/bridge/desktop_api.hpp"
#include "korvo/server/data_safety/export_import.hpp"
#include "korvo/server/store/connection.hpp"
#include "tests/desktop/fake_shell.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::testing {
namespace {

namespace fs = std::filesystem;
using desktop::DesktopAPI;
using desktop::DesktopService;

// Gives an empty string for a file that cannot be opened, so comparing with a non-empty text also
// proves that the file is there.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates or empties the file. The stream is a temporary that closes at the end of the statement,
// so the bytes are in the file before the next line runs.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Lists what an unfinished export would leave directly in `folder`. The names are returned rather
// than a count, so a test can see which file stayed.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".izaro-export-")) names.push_back(name);
  }
  return names;
}

// The letters outside ASCII in the note make the byte comparisons cover UTF-8 text too.
Json small_document() { return Json{{"app", "KORVO"}, {"type", "export"}, {"version", 1}, {"note", "Rēķins"}}; }

// A bridge over a fake window whose export document the test gives.
struct BridgeFixture : ::testing::Test {
  FakeShell shell;
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  // Called anew at each export, through the callback in `bridge`, so a test can swap the document,
  // or make it throw, after the bridge is built.
  std::function<Json()> payload = [] { return small_document(); };
  TempDir folder;
  TempDir program_folder;  // the print folder's, the program's own
  // Has to stay the last member: its initialiser uses `program_folder` and `shell`, and members
  // are built in the order of declaration. `payload()` is evaluated before `write_all` is entered,
  // so a payload that throws has written no byte.
  DesktopAPI bridge{DesktopService{[this](int fd, const fs::path& shown_as) {
                                     platform::write_all(fd, json::dump_indented(payload()), shown_as);
                                   },
                                   {},
                                   program_folder.path() / "printing"},
                    shell};

  // The window is shared with the test, which queues dialog answers on it and reads back the
  // dialogs and prints it recorded.
  void SetUp() override { bridge.set_window(window); }
};

TEST_F(BridgeFixture, SavePdfSuggestsTheDocumentIdCleanedUp) {
  struct Row {
    Json document_id;
    std::string suggested;
  };
  // A run of characters unfit for a file name becomes one dash: `a\\//b` holds four and gives
  // `a-b`. Null, blank text, 0 and false fall back to KORVO, while 42 is used as text. Outer
  // blanks go, also the wide and the no-break space. The ending is added unless the name already
  // ends in .pdf in either case, so `report.pdf.txt` still gets one.
  const std::vector<Row> rows = {
      {"KV-AB12CD-2025-00007", "KV-AB12CD-2025-00007.pdf"},
      {"a/b:c", "a-b-c.pdf"},
      {"x<>|y", "x-y.pdf"},
      {"a\\\\//b", "a-b.pdf"},
      {"q?*\"", "q-.pdf"},
      {Json(), "KORVO.pdf"},
      {"", "KORVO.pdf"},
      {"   ", "KORVO.pdf"},
      {0, "KORVO.pdf"},
      {false, "KORVO.pdf"},
      {42, "42.pdf"},
      {"  KV-1  ", "KV-1.pdf"},
      {"\u3000KV-2\u00a0", "KV-2.pdf"},
      {"Rēķins.PDF", "Rēķins.PDF"},
      {"report.pdf.txt", "report.pdf.txt.pdf"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(json::dump_api(row.document_id));
    // No answer is queued, so the dialog counts as cancelled; it is recorded all the same, and the
    // suggestion is read from that record.
    EXPECT_EQ(bridge.call("save_pdf", Json::array({row.document_id})), Json({{"cancelled", true}}));
    ASSERT_FALSE(window->dialogs().empty());
    EXPECT_EQ(window->dialogs().back().suggested_name, row.suggested);
    EXPECT_EQ(window->dialogs().back().file_types, std::vector<std::string>{"PDF dokuments (*.pdf)"});
  }
  EXPECT_TRUE(window->printed().empty());
}

// The print goes to a new file in the program's own print folder (a kill
// during the print leaves nothing in the user's folder), which then
// replaces the target; the printed file does not stay.
TEST_F(BridgeFixture, SavePdfPrintsInItsOwnFolderAndReplacesTheChosenPathWithPdfAppended) {
  struct Row {
    std::string chosen;
    std::string written;
  };
  // Only the end of the name counts and its case is kept: `report.txt` becomes `report.txt.pdf`,
  // but `darbs.Pdf` stays. The rows `report.pdf` and `REPORT.PDF` are two files only where the
  // file system tells case apart, which the count below relies on.
  const std::vector<Row> rows = {
      {"report", "report.pdf"},
      {"report.txt", "report.txt.pdf"},
      {"REPORT.PDF", "REPORT.PDF"},
      {"darbs.Pdf", "darbs.Pdf"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.chosen);
    window->answer_dialog(folder.path() / row.chosen);
    EXPECT_EQ(bridge.call("save_pdf", Json::array({"KV-1"})), Json({{"ok", true}, {"name", row.written}}));
    ASSERT_FALSE(window->printed().empty());
    // The path the window was told to print to, which is not the chosen one. It must be gone by
    // now because it was moved over the target.
    const fs::path& printed = window->printed().back();
    EXPECT_EQ(printed.parent_path(), program_folder.path() / "printing");
    EXPECT_FALSE(fs::exists(printed));
    EXPECT_EQ(platform::read_whole_file(folder.path() / row.written), "%PDF-1.4 fake\n");
  }
  // Four rows give four different names, so any stray file in the user's folder would make the
  // count five or more.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, rows.size());
  EXPECT_TRUE(fs::is_empty(program_folder.path() / "printing"));
  EXPECT_GT(window->ui_steps(), 0);  // the print starts on the UI thread
}

TEST_F(BridgeFixture, SavePdfAnswersEachPrintFailureWithItsMessage) {
  struct Row {
    ControlMode mode;
    std::string error;
  };
  // The rows follow the print from a missing control to a job that throws. All share one opening
  // text and come back as an `error` answer, whereas a failed export leaves the bridge as an
  // exception.
  const std::vector<Row> rows = {
      {ControlMode::none, "PDF saglabāšana neizdevās: WebView2 vadīkla nav pieejama."},
      {ControlMode::not_ready, "PDF saglabāšana neizdevās: CoreWebView2 nav inicializēts."},
      {ControlMode::no_job, "PDF saglabāšana neizdevās: WebView2 PDF uzdevumu neizdevās sākt."},
      {ControlMode::job_false, "PDF saglabāšana neizdevās: WebView2 neizdevās izveidot PDF."},
      {ControlMode::job_throws, "PDF saglabāšana neizdevās: Printer not found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    window->set_control(row.mode);
    // Queued again in each round: without an answer the call would end as cancelled before it
    // reached the control.
    window->answer_dialog(folder.path() / "out");
    // The empty argument list shows that the document id may be left out.
    EXPECT_EQ(bridge.call("save_pdf", Json::array()), Json({{"error", row.error}}));
  }
}

TEST_F(BridgeFixture, ExportWritesTheIndentedDocumentUnderTheChosenName) {
  window->answer_dialog(folder.path() / "kopija");
  Json answer = bridge.call("export_data", Json::array());
  EXPECT_EQ(answer, Json({{"ok", true}, {"name", "kopija.json"}}));

  const DialogCall& dialog = window->dialogs().back();
  EXPECT_TRUE(dialog.suggested_name.starts_with("korvo-export-")) << dialog.suggested_name;
  EXPECT_TRUE(dialog.suggested_name.ends_with(".json")) << dialog.suggested_name;
  // The time in the name changes with each run, so only the length is compared: 13 characters of
  // prefix, 15 of date and time and 5 of ending make 33.
  EXPECT_EQ(dialog.suggested_name.size(), std::string("korvo-export-20250307-140509.json").size());
  EXPECT_EQ(dialog.file_types, std::vector<std::string>{"KORVO (*.json)"});

  EXPECT_EQ(read_file(folder.path() / "kopija.json"), json::dump_indented(small_document()));
  EXPECT_TRUE(leftovers(folder.path()).empty());
}

TEST_F(BridgeFixture, ExportReplacesAnExistingFileByRenameNotInPlace) {
  // An ending in capitals counts as present, so no second one is added and the existing file
  // itself is the target.
  fs::path target = folder.path() / "dati.JSON";
  write_file(target, "old");
  fs::path old_link = folder.path() / "old-link";
  fs::create_hard_link(target, old_link);  // still names the old file after a rename

  window->answer_dialog(target);
  EXPECT_EQ(bridge.call("export_data", Json::array()), Json({{"ok", true}, {"name", "dati.JSON"}}));
  EXPECT_EQ(read_file(target), json::dump_indented(small_document()));
  // Both names stood for one file. Writing in place would have changed the text under the link as
  // well; the old text here proves that the target's name now stands for a new file.
  EXPECT_EQ(read_file(old_link), "old");
  EXPECT_TRUE(leftovers(folder.path()).empty());
}

TEST_F(BridgeFixture, ExportFailureLeavesTheTargetAndNoTemporaryFile) {
  fs::path target = folder.path() / "dati.json";
  write_file(target, "old");

  // The error arises while the document is being built, after the target was chosen. It has to
  // come through the bridge with its own type, and the target keeps its old text because nothing
  // has replaced it yet.
  payload = []() -> Json { throw store::SqliteError(5, "database is locked"); };
  window->answer_dialog(target);
  EXPECT_THROW(bridge.call("export_data", Json::array()), store::SqliteError);
  EXPECT_EQ(read_file(target), "old");

  // A folder in the target's place makes the rename fail after the write.
  payload = [] { return small_document(); };
  fs::path blocked = folder.path() / "mape.json";
  fs::create_directory(blocked);
  // The file inside shows afterwards that the folder was neither emptied nor replaced.
  write_file(blocked / "inside", "kept");
  window->answer_dialog(blocked);
  EXPECT_THROW(bridge.call("export_data", Json::array()), korvo::Error);
  EXPECT_EQ(read_file(blocked / "inside"), "kept");
  // Checked once for both failures: the temporary file must go whether the document or the rename
  // failed.
  EXPECT_TRUE(leftovers(folder.path()).empty());
}

TEST_F(BridgeFixture, CancelledDialogsWriteNothing) {
  EXPECT_EQ(bridge.call("export_data", Json::array()), Json({{"cancelled", true}}));
  EXPECT_EQ(bridge.call("save_pdf", Json::array({"KV-1"})), Json({{"cancelled", true}}));
  EXPECT_TRUE(fs::is_empty(folder.path()));
  EXPECT_TRUE(window->printed().empty());
}

TEST(DesktopBridgeExport, WritesADocumentThatTheImportAccepts) {
  TestService service;
  service.post("/api/objects", Json{{"name", "Rīga, Brīvības iela 1"}});
  FakeShell shell;
  auto window = std::make_shared<FakeWindow>();
  // The real service's data stands behind this bridge instead of the fixture's payload, so the
  // export has the full document's shape.
  DesktopAPI bridge(desktop::http_service(service.config()), shell);
  bridge.set_window(window);
  TempDir folder;
  window->answer_dialog(folder.path() / "eksports.json");
  ASSERT_EQ(bridge.export_data(), Json({{"ok", true}, {"name", "eksports.json"}}));

  std::string text = read_file(folder.path() / "eksports.json");
  EXPECT_TRUE(text.starts_with("{\n  \"app\": \"KORVO\",\n  \"type\": \"export\",")) << text.substr(0, 80);
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("Rīga, Brīvības iela 1"), std::string::npos);  // not escaped
  // The same streamed text as the download: the document's tree, indented.
  Json tree = data_safety::export_payload(service.config());
  // The two documents are made at different moments. Taking over the file's time stamp leaves
  // everything else to match byte for byte.
  tree["exported_at"] = Json::parse(text)["exported_at"];
  EXPECT_EQ(text, json::dump_indented(tree));

  // Without this deletion the name would be found at the end even if the import had done nothing.
  service.del("/api/objects/1");
  Response imported = service.request("POST", "/api/import", text);
  EXPECT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(imported.json(), Json({{"ok", true}}));
  Response objects = service.get("/api/bootstrap");
  EXPECT_NE(objects.body.find("Rīga, Brīvības iela 1"), std::string::npos) << objects.body;
}

}  // namespace
}  // namespace korvo::testing
