// Tests of the page routes over a real server: a temporary resource folder
// with its own index.html and static files, and a copy of the fixture assets
// folder, plus one request for "/" over the source tree's own files.
#include "korvo/server/pages/page_routes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common_core/core/json.hpp"
#include "common_core/visual/assets.hpp"
#include "common_core/visual/composition.hpp"
#include "korvo/server/pages/file_answer.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::pages {
namespace {

namespace fs = std::filesystem;
using json::Json;

using testing::read_file;
using testing::write_file;

// All three markers are present with no line break around them, so the route has to replace each
// one in the middle of a line.
const std::string PAGE =
    "<!doctype html>\n<body><!-- family-sidebar --><main><!-- family-topbar --></main>"
    "<!-- family-footer --></body>\n";

// A resource folder, an assets folder and a server over both. The folders
// sit side by side, so "outside.txt" lies just outside "static".
class PageRoutesTest : public ::testing::Test {
 protected:
  // The folders are filled before the service starts. The assets copy can create its own folder
  // because the temporary directory exists, and write_file creates the resource folders.
  void SetUp() override {
    fs::copy(fs::path(KORVO_TEST_DATA_DIR) / "assets", assets(), fs::copy_options::recursive);
    write_file(root() / "index.html", PAGE);
    write_file(root() / "static" / "app.css", "body{}");
    write_file(root() / "static" / "js" / "main.js", "export {};");
    write_file(root() / "outside.txt", "outside");
    service_ = std::make_unique<testing::TestService>(root(), assets());
  }
  // Resetting the pointer stops the server and joins its thread while the folders still exist; the
  // temporary directory goes away later with the fixture.
  void TearDown() override { service_.reset(); }

  fs::path root() const { return dir_.path() / "resources"; }
  fs::path assets() const { return dir_.path() / "assets"; }
  fs::path static_dir() const { return root() / "static"; }
  testing::Response get(const std::string& target) const { return service_->get(target); }
  // The expected page comes from the same composition function and assets folder, so these tests
  // check what the route delivers and leave the composed text itself to the composition tests.
  std::string composed(const std::string& page) const {
    return visual::render_index(page, "korvo", assets(), visual::family_footer());
  }

  testing::TempDir dir_;
  std::unique_ptr<testing::TestService> service_;
};

TEST_F(PageRoutesTest, IndexIsComposedAnewOnEveryRequest) {
  auto first = get("/");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(first.body, composed(PAGE));
  // The length counts bytes, not characters: the middle dot in the footer adds two.
  EXPECT_EQ(first.header("Content-Length"), std::to_string(first.body.size()));
  EXPECT_NE(first.body.find("KORVO \u00B7 v3.1"), std::string::npos);

  // The server has already answered once, so the next answer shows the new page and the new
  // template only if neither was kept from the first request.
  write_file(root() / "index.html", "<p><!-- family-footer --></p>");
  write_file(assets() / "shared" / "footer.html", "<footer class=\"app-footer\">{{identity}}</footer>");
  EXPECT_EQ(get("/").body, "<p><footer class=\"app-footer\">KORVO \u00B7 v3.1</footer></p>");

  // A page without markers is served as it is.
  std::string plain("<p>\r\n\xFF plain</p>", 16);
  write_file(root() / "index.html", plain);
  EXPECT_EQ(get("/").body, plain);
}

TEST_F(PageRoutesTest, IndexHasOnlyOneWay) {
  EXPECT_EQ(get("/index.html").status, 404);
  // The test client sends the target exactly as written, so the ".." reaches the server instead of
  // being resolved on the way.
  EXPECT_EQ(get("/static/../index.html").status, 404);
  fs::remove(root() / "index.html");
  // A missing page is answered as not found, unlike a page that exists but can't be composed,
  // which gives 500.
  EXPECT_EQ(get("/").status, 404);
}

TEST_F(PageRoutesTest, FailingCompositionEndsOnlyThatRequest) {
  Json products = json::parse(read_file(assets() / "shared" / "products.json"));
  Json good = products;
  // A number in place of a navigation label makes composition throw, which the server has to turn
  // into an answer for this one request.
  products["korvo"]["navigation"][0]["label"] = 7;
  write_file(assets() / "shared" / "products.json", json::dump_indented(products));

  auto failed = get("/");
  EXPECT_EQ(failed.status, 500);
  // The error answer writes its type without a space after the semicolon, unlike the composed
  // page.
  EXPECT_EQ(failed.header("Content-Type"), "text/html;charset=utf-8");
  EXPECT_EQ(get("/static/app.css").status, 200);
  EXPECT_EQ(get("/shared/ui-icons.svg").status, 200);
  // The status of this API path isn't the subject here, only that the broken configuration doesn't
  // reach it.
  EXPECT_NE(get("/api/bootstrap").status, 500);

  // Restoring the file is enough to recover; the server isn't restarted.
  write_file(assets() / "shared" / "products.json", json::dump_indented(good));
  EXPECT_EQ(get("/").status, 200);
}

TEST_F(PageRoutesTest, SharedAssetsAreServedFromTheirMappedFiles) {
  for (const auto& asset : visual::PUBLIC_ASSETS) {
    SCOPED_TRACE(asset.url_path);
    auto response = get(std::string(asset.url_path));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, read_file(assets() / asset.file));
    // The expected type is computed from the mapped file name, so the loop proves agreement with
    // media_type, while the check after it pins one type as a fixed text.
    EXPECT_EQ(response.header("Content-Type"), media_type(std::string(asset.file)));
  }
  EXPECT_EQ(get("/shared/izaro-family.svg").header("Content-Type"), "image/svg+xml");

  // Only the eight paths are routes: the configuration and the templates are not served.
  EXPECT_EQ(get("/shared/products.json").status, 404);
  EXPECT_EQ(get("/shared/footer.html").status, 404);
  EXPECT_EQ(get("/brand/izaro-family.svg").status, 404);

  // Removing one mapped file affects its own path only. The other script is still served, and the
  // index still composes because it doesn't need that file.
  fs::remove(assets() / "shared" / "office-dialog.js");
  EXPECT_EQ(get("/shared/office-dialog.js").status, 404);
  EXPECT_EQ(get("/shared/office-text.js").status, 200);
  EXPECT_EQ(get("/").status, 200);
}

TEST_F(PageRoutesTest, StaticPathsStayInsideTheStaticFolder) {
  // The two names differ only if "%20" is not decoded, and their contents show which file was
  // opened. The folder named "%2e%2e" does the same for encoded dots.
  write_file(static_dir() / "a%20b.css", "literal");
  write_file(static_dir() / "a b.css", "decoded");
  write_file(static_dir() / "%2e%2e" / "outside.txt", "literal dots");
  // Two links lead out of the static folder and one stays inside, so the place a link resolves to
  // decides: "alias.css" is served, "up" and "leak.txt" are not.
  fs::create_directory_symlink(root(), static_dir() / "up");
  fs::create_symlink(root() / "outside.txt", static_dir() / "leak.txt");
  fs::create_symlink(static_dir() / "app.css", static_dir() / "alias.css");

  struct Row {
    std::string target;
    int status;
    std::string body;
  };
  // Joining a folder with an absolute path discards the folder in std::filesystem, so these
  // targets would name the outside file directly.
  const std::string outside_abs = (root() / "outside.txt").string();
  // The file outside exists, so the rows that climb to it get 404 because of where it lies.
  // "/static/js/../app.css" also climbs but ends inside the folder and is served.
  const std::vector<Row> rows = {
      {"/static/app.css", 200, "body{}"},
      {"/static/js/main.js", 200, "export {};"},
      {"/static/js/../app.css", 200, "body{}"},
      {"/static/alias.css", 200, "body{}"},
      {"/static/a%20b.css", 200, "literal"},
      {"/static/%2e%2e/outside.txt", 200, "literal dots"},
      {"/static/app.css?v=3", 200, "body{}"},
      {"/static/", 404, ""},
      {"/static", 404, ""},
      {"/static/js", 404, ""},
      {"/static/js/", 404, ""},
      {"/static/missing.css", 404, ""},
      {"/static/../outside.txt", 404, ""},
      {"/static/js/../../outside.txt", 404, ""},
      {"/static/%2e%2e%2foutside.txt", 404, ""},
      {"/static/" + outside_abs, 404, ""},
      {"/static//" + outside_abs, 404, ""},
      {"/static/up/outside.txt", 404, ""},
      {"/static/leak.txt", 404, ""},
      {"/static/C:/Windows/win.ini", 404, ""},
      {"/static/C:outside.txt", 404, ""},
      {"/static/..\\outside.txt", 404, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    auto response = get(row.target);
    EXPECT_EQ(response.status, row.status);
    // The empty bodies in the 404 rows are placeholders; what a refusal contains isn't compared.
    if (row.status == 200) {
      EXPECT_EQ(response.body, row.body);
    }
  }
}

TEST_F(PageRoutesTest, StaticFilesCarryTheMediaTypeOfTheirExtension) {
  struct Row {
    std::string name, type;
  };
  const std::vector<Row> rows = {
      {"a.html", "text/html"},
      {"a.js", "text/javascript"},
      {"a.css", "text/css"},
      {"a.svg", "image/svg+xml"},
      {"a.json", "application/json"},
      {"a.png", "image/png"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.woff2", "font/woff2"},
      {"a.txt", "text/plain"},
      {"A.CSS", "text/css"},
      {"a.bin", "application/octet-stream"},
      {"noext", "application/octet-stream"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first write creates the folder. "a.css" and "A.CSS" hold the same content, so the test
    // also works where file names ignore case. An unlisted extension and a missing one both get
    // the general binary type.
    write_file(static_dir() / "types" / row.name, "x");
    auto response = get("/static/types/" + row.name);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), row.type);
  }
}

TEST(PageRoutesRealFiles, IndexOfTheSourceTreeIsComposed) {
  // The default arguments select the source tree's product folder and the program's own assets,
  // while the database still lives in a temporary directory.
  testing::TestService service;
  auto response = service.get("/");
  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(response.body.find("app-footer"), std::string::npos);
  EXPECT_NE(response.body.find("KORVO \u00B7 v3.1"), std::string::npos);
  // A marker left in the answer would mean that its part was not inserted, so this check covers
  // the sidebar and top bar without fixing their text.
  for (std::string_view marker : {visual::SIDEBAR_MARKER, visual::TOPBAR_MARKER, visual::FOOTER_MARKER}) {
    EXPECT_EQ(response.body.find(marker), std::string::npos) << marker;
  }
}

}  // namespace
}  // namespace korvo::pages
