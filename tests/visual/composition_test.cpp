// Tests of the index page composition over a copy of the fixture assets
// folder (tests/visual/data/assets), changed per test where a case needs it.
#include "common_core/visual/composition.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "common_core/core/error.hpp"
#include "common_core/core/json.hpp"
#include "common_core/visual/template_text.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::visual {
namespace {

namespace fs = std::filesystem;
using json::Json;

using testing::read_file;
using testing::write_file;

// What the fixture configuration and templates compose to for "korvo".
const std::string KORVO_SIDEBAR =
    "<aside class=\"family-sidebar\">\n"
    "<div class=\"brand\"><strong>KORVO</strong> & co</div>\n"
    "<nav><a data-view=\"darbi\" href=\"#darbi\"><svg><use href=\"#i-list\"></use></svg>Darbi</a>\n"
    "<a data-view=\"katalogs\" href=\"#katalogs\"><svg><use href=\"#i-book\"></use></svg>Katalogs</a>\n"
    "</nav>\n"
    "<div class=\"settings\"><a data-view=\"iestatijumi\" href=\"#iestatijumi\"><svg><use href=\"#i-gear\"></use>"
    "</svg>Iestatījumi</a>\n</div>\n"
    "</aside>\n";
// The text ends with the template's own line feed. A page that has a line feed after the marker
// therefore shows two in a row, which the expected pages below must count.
const std::string KORVO_TOPBAR =
    "<header class=\"family-topbar\">\n"
    "<p class=\"eyebrow\">Darba uzskaite</p><h1><span>Darbi</span></h1>\n"
    "<div class=\"actions\"><button type=\"button\">Jauns</button></div>\n"
    "</header>\n";

// The identity appears twice, as plain text and as the text of the product link. Nothing is
// escaped here, so a caller with special characters has to pass them already escaped, as the
// escaping test does.
std::string footer_html(const std::string& identity, const std::string& portfolio, const std::string& product) {
  return "<footer class=\"app-footer\">\n<span>" + identity + "</span> <a href=\"" + portfolio +
         "\">IZARO</a> <a href=\"" + product + "\">" + identity + "</a>\n</footer>\n";
}

// A private copy of the fixture assets folder, to change and compose over.
class FixtureAssets {
 public:
  // The recursive copy goes into the temporary directory, which is already there because members
  // are built before this body runs. Tests can then break or rewrite templates without touching
  // the source tree.
  FixtureAssets() { fs::copy(fs::path(KORVO_TEST_DATA_DIR) / "assets", root(), fs::copy_options::recursive); }

  fs::path root() const { return dir_.path() / "assets"; }
  fs::path shared(const std::string& name) const { return root() / "shared" / name; }

  std::string render(const std::string& page, const std::string& product = "korvo",
                     const FooterSettings& footer = family_footer()) const {
    return render_index(page, product, root(), footer);
  }

  Json products() const { return json::parse(read_file(shared("products.json"))); }
  void set_products(const Json& products) const { write_file(shared("products.json"), json::dump_indented(products)); }
  // Changes the "korvo" configuration in place.
  void change_korvo(const std::function<void(Json&)>& change) const {
    // The whole file is read, one product is changed and everything is written back, so the other
    // products keep their configuration. The method is const because only files change, which lets
    // the failure table pass its fixtures by const reference.
    Json all = products();
    change(all["korvo"]);
    set_products(all);
  }

 private:
  testing::TempDir dir_;
};

// GoogleTest builds a new fixture object for each test, so each one starts from an unchanged copy
// of the assets and the tests may run in any order.
class CompositionTest : public ::testing::Test {
 protected:
  std::string render(const std::string& page, const std::string& product = "korvo",
                     const FooterSettings& footer = family_footer()) const {
    return assets_.render(page, product, footer);
  }
  fs::path shared(const std::string& name) const { return assets_.shared(name); }

  FixtureAssets assets_;
};

TEST_F(CompositionTest, ComposesSidebarTopbarAndFooterInPlaceOfTheMarkers) {
  std::string page =
      "<body>\n<!-- family-sidebar -->\n<main><!-- family-topbar --></main>\n<!-- family-footer -->\n</body>\n";
  std::string expected =
      "<body>\n" + KORVO_SIDEBAR + "\n<main>" + KORVO_TOPBAR + "</main>\n" +
      footer_html("KORVO \u00B7 v3.1", "https://izaro.example/portfolio", "https://izaro.example/produkti#korvo") +
      "\n</body>\n";
  EXPECT_EQ(render(page), expected);
}

TEST_F(CompositionTest, FooterCarriesEachProductsIdentityAndAddress) {
  struct Row {
    std::string product, identity, url;
  };
  // Two products go through the same template and differ only in identity and address, so a footer
  // tied to one product would fail on the other row. The portfolio address is common to both.
  for (const Row& row : {Row{"korvo", "KORVO \u00B7 v3.1", "https://izaro.example/produkti#korvo"},
                         Row{"pelta", "PELTA \u00B7 v0.25", "https://izaro.example/produkti#pelta"}}) {
    SCOPED_TRACE(row.product);
    EXPECT_EQ(render("<!-- family-footer -->", row.product),
              footer_html(row.identity, std::string(PORTFOLIO_URL), row.url));
  }
  // The middle dot is U+00B7 in UTF-8, one space on each side.
  EXPECT_EQ(std::string(IDENTITIES[0].text), "KORVO \xC2\xB7 v3.1");
}

TEST_F(CompositionTest, PageWithoutMarkersIsReturnedByteForByte) {
  // Near-miss markers, bytes that are not UTF-8 and a NUL byte; the "s"
  // literals keep every byte, the NUL included, and nothing beyond.
  using namespace std::string_literals;
  const std::string page =
      "<html>\r\n<!-- family-sidebar--><!--family-topbar -->\xFF\xFE"s + "\0<!-- FAMILY-FOOTER -->\r</html>"s;
  // The first part is 53 bytes: 8 for the tag and line break, 22 and 21 for the near-miss markers
  // and 2 that are not UTF-8. The second is 31: the NUL, a 22-byte marker in capitals, a carriage
  // return and a 7-byte tag. A literal cut short at the NUL would stop the test here instead of
  // passing on a smaller page.
  ASSERT_EQ(page.size(), 53u + 31u);
  EXPECT_EQ(render(page), page);
}

TEST_F(CompositionTest, ReplacesEveryMarkerIncludingMarkersInsideInsertedParts) {
  EXPECT_EQ(render("<!-- family-topbar -->|<!-- family-topbar -->"), KORVO_TOPBAR + "|" + KORVO_TOPBAR);

  // The top bar and footer are put in after the sidebar, so their markers in
  // the sidebar are replaced too; a sidebar marker in the top bar stays.
  write_file(shared("sidebar.html"), "[S <!-- family-topbar --> <!-- family-footer -->]");
  write_file(shared("topbar.html"), "[T <!-- family-sidebar -->]");
  write_file(shared("footer.html"), "[F {{identity}}]");
  // The page first becomes the sidebar text, then the top bar fills its marker and brings in a
  // sidebar marker, whose turn is already over. The footer comes last and fills its identity. The
  // short templates lack most placeholders, which is no error.
  EXPECT_EQ(render("<!-- family-sidebar -->"), "[S [T <!-- family-sidebar -->] [F KORVO \u00B7 v3.1]]");
}

TEST_F(CompositionTest, EscapesOnlyTheFooterValues) {
  // The three settings are the identities by product, the portfolio address and the product
  // addresses by product. Between them the values hold all five characters that are escaped, in
  // link text as well as in attributes.
  FooterSettings footer{
      {{"korvo", "A & B <i>"}}, "https://x.example/?a=1&b=\"2\"", {{"korvo", "https://x.example/#it's"}}};
  EXPECT_EQ(
      render("<!-- family-footer -->", "korvo", footer),
      footer_html("A &amp; B &lt;i&gt;", "https://x.example/?a=1&amp;b=&quot;2&quot;", "https://x.example/#it&#x27;s"));
  // The brand's tags and "&" come through as they are written.
  EXPECT_NE(render("<!-- family-sidebar -->").find("<div class=\"brand\"><strong>KORVO</strong> & co</div>"),
            std::string::npos);
}

TEST_F(CompositionTest, EmptyNavigationLeavesAnEmptyNav) {
  // Each navigation row ends with a line feed, so with rows the closing tag starts a new line.
  // With an empty list nothing at all may stand between the tags.
  assets_.change_korvo([](Json& korvo) { korvo["navigation"] = Json::array(); });
  std::string sidebar = render("<!-- family-sidebar -->");
  EXPECT_NE(sidebar.find("<nav></nav>"), std::string::npos) << sidebar;
}

TEST_F(CompositionTest, TemplatesWithWindowsLineEndingsAreInsertedWithLineFeeds) {
  std::string page = "<!-- family-sidebar -->\r\n<!-- family-topbar -->\r\n<!-- family-footer -->";
  // This is rendered before the templates are rewritten and serves as the reference for the second
  // rendering.
  std::string with_line_feeds = render(page);
  for (const char* name : {"sidebar.html", "nav-row.html", "topbar.html", "footer.html"}) {
    write_file(shared(name), replace_all(read_file(shared(name)), "\n", "\r\n"));
  }
  EXPECT_EQ(render(page), with_line_feeds);
  // The page keeps its own line endings.
  EXPECT_NE(with_line_feeds.find("</aside>\n\r\n<header"), std::string::npos);

  // A carriage return alone and a carriage return with a line feed each become one line feed, so
  // the two pairs after "b" give two line feeds and keep the empty line.
  write_file(shared("footer.html"), "a\rb\r\n\r\nc\n");
  EXPECT_EQ(render("<!-- family-footer -->"), "a\nb\n\nc\n");
}

// The page in each row holds only the sidebar marker, yet a missing footer or top bar must fail
// too. Composition therefore has to read and check every part, whether or not the page uses it.
TEST(CompositionFailure, FailsOnEveryBrokenInput) {
  struct Row {
    std::string name;
    std::function<void(const FixtureAssets&)> breakage;
    std::string product = "korvo";
  };
  // The returned function captures the file name by value because it runs later, when the
  // parameter is gone. The two helpers below capture their arguments the same way.
  auto remove = [](const std::string& file) { return [file](const FixtureAssets& t) { fs::remove(t.shared(file)); }; };
  auto korvo = [](const std::function<void(Json&)>& change) {
    return [change](const FixtureAssets& t) { t.change_korvo(change); };
  };
  auto raw_products = [](const std::string& bytes) {
    return [bytes](const FixtureAssets& t) { write_file(t.shared("products.json"), bytes); };
  };
  const std::vector<Row> rows = {
      {"products.json missing", remove("products.json")},
      {"sidebar missing", remove("sidebar.html")},
      {"nav-row missing", remove("nav-row.html")},
      {"topbar missing", remove("topbar.html")},
      {"footer missing", remove("footer.html")},
      {"template not UTF-8", [](const FixtureAssets& t) { write_file(t.shared("topbar.html"), "\xC3("); }},
      {"not JSON", raw_products("{\"korvo\": ")},
      {"byte-order mark",
       [](const FixtureAssets& t) {
         // The JSON after the mark is the valid fixture text, so the three leading bytes alone
         // must cause the failure.
         write_file(t.shared("products.json"), "\xEF\xBB\xBF" + read_file(t.shared("products.json")));
       }},
      {"top level is an array", raw_products("[]")},
      {"product missing", raw_products("{\"pelta\": {}}")},
      {"product not in the identity table",
       [](const FixtureAssets& t) {
         Json all = t.products();
         // The configuration of "other" is a complete copy of a working one, which leaves the
         // missing identity as the only reason to fail.
         all["other"] = all["korvo"];
         t.set_products(all);
       },
       "other"},
      {"product is not an object", raw_products("{\"korvo\": \"x\"}")},
      {"brand missing", korvo([](Json& k) { k.erase("brand"); })},
      {"navigation missing", korvo([](Json& k) { k.erase("navigation"); })},
      {"settings missing", korvo([](Json& k) { k.erase("settings"); })},
      {"eyebrow missing", korvo([](Json& k) { k.erase("eyebrow"); })},
      {"title missing", korvo([](Json& k) { k.erase("title"); })},
      {"actions missing", korvo([](Json& k) { k.erase("actions"); })},
      {"brand is a number", korvo([](Json& k) { k["brand"] = 5; })},
      {"title is null", korvo([](Json& k) { k["title"] = nullptr; })},
      {"actions is an array", korvo([](Json& k) { k["actions"] = Json::array({"x"}); })},
      {"number in a navigation row", korvo([](Json& k) { k["navigation"][1]["label"] = 5; })},
      {"number in the settings row", korvo([](Json& k) { k["settings"]["label"] = 1.5; })},
      {"navigation is an object", korvo([](Json& k) {
         k["navigation"] = Json::object({{"label", "x"}});
       })},
      {"navigation row is a text", korvo([](Json& k) { k["navigation"] = Json::array({"Darbi"}); })},
      {"settings is a text", korvo([](Json& k) { k["settings"] = "x"; })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row breaks its own fresh copy, so damage from one row can't cause the failure expected
    // in the next.
    FixtureAssets broken;
    row.breakage(broken);
    // Only an Error passes; an exception of an unrelated type, such as one from the JSON or file
    // library, fails the row.
    EXPECT_THROW(broken.render("<!-- family-sidebar -->", row.product), Error);
  }
}

TEST_F(CompositionTest, ComponentFillsValuesOneAfterAnother) {
  // The name "probe" stands for shared/probe.html under the given root. Filling "a" gives
  // "{{b}}-{{b}}-{{c}}-{{b}}", and filling "b" then replaces three places. "c" has no value and
  // stays as written, while "unused" has no place in the template and is ignored.
  write_file(shared("probe.html"), "{{a}}-{{b}}-{{c}}-{{a}}");
  // "a" brings in "{{b}}", which the next value then fills; "b" brings in
  // "{{a}}", which stays because "a" has been done.
  EXPECT_EQ(component("probe", {{"a", "{{b}}"}, {"b", "<i>{{a}}</i> & x"}, {"unused", "?"}}, assets_.root()),
            "<i>{{a}}</i> & x-<i>{{a}}</i> & x-{{c}}-<i>{{a}}</i> & x");
  EXPECT_THROW(component("absent", {}, assets_.root()), Error);
}

TEST(EscapeHtml, EscapesTheFiveCharacters) {
  // Each character must be escaped once: if "&" were handled after "<", the result would hold
  // "&amp;lt;". The middle dot is outside the five and passes through unchanged.
  EXPECT_EQ(escape_html("a&b<c>d\"e'f \u00B7"), "a&amp;b&lt;c&gt;d&quot;e&#x27;f \u00B7");
}

}  // namespace
}  // namespace korvo::visual
