// The QR code of a work record: the payload written from the stored row, the
// SVG document, the route's answers, and a round trip through a real QR
// reader back to the stored record.
#include "korvo/server/api/qr/qr_api.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

#include "common_core/core/kv1.hpp"
#include "korvo/server/store/connection.hpp"
#include "tests/support/test_service.hpp"

namespace {

using korvo::json::Json;
using korvo::testing::TempDir;
using korvo::testing::TestService;
namespace store = korvo::store;

// Written in the loose form a client may send: spaces around the address, a date with dots, a
// whole number as quantity, a price as text and a second item without "mechanism". The tests below
// compare it with the normalised row.
Json record() {
  return Json{
      {"address", " Rīga,  Ādažu iela 4 "},
      {"date", "05.03.2025"},
      {"workers", Json::array({"anna", "Zane", "Ēriks"})},
      {"items",
       Json::array(
           {Json{{"code", "EL.1"},
                 {"name", "Kabelis"},
                 {"unit", "m"},
                 {"quantity", 2.5},
                 {"unit_price", 12.34},
                 {"mechanism", true}},
            Json{{"code", "SA.2"}, {"name", "Krāns"}, {"unit", "gab"}, {"quantity", 3}, {"unit_price", "7.5"}}})},
      {"expenses", Json::array({Json{{"description", "Materiāli"}, {"amount", 10.005}}})},
      {"work_coefficient", 1.2},
      {"transport_price", 15},
  };
}

std::string payload_of(std::int64_t id) {
  // Builds the payload straight from the database the service writes to, without the route, which
  // gives the tests a second source to compare the route's answer with.
  return store::with_block(korvo::testing::test_db(),
                           [&](store::ClosingConnection& c) { return korvo::api::qr_payload_for_work(c, id); });
}

// Runs a shell command and gives its standard output.
std::string command_output(const std::string& command) {
  std::string out;
  // If the pipe cannot be opened the result is an empty string, and the caller sees the failure
  // when it compares the text.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

bool tool_available(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

class QrApi : public ::testing::Test {
 protected:
  std::int64_t create(const Json& body) const {
    auto response = service.post("/api/works", body);
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one. When the answer has no id, the result is 0.
    EXPECT_EQ(response.status, 201) << response.body;
    return response.json().value("id", std::int64_t{0});
  }

  TestService service;
};

TEST(QrSvg, DrawsTheDocumentInItsFixedForm) {
  // Five bytes fit version 1, which is 21 modules wide; four quiet modules on each side make the
  // 29 of the viewBox.
  std::string svg = korvo::api::qr_svg_for_text("KV1:x");
  const std::string head =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 29 29\" shape-rendering=\"crispEdges\" "
      "role=\"img\" aria-label=\"Dokumenta QR kods\"><rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>"
      "<path d=\"M4 4h1v1h-1zM5 4h1v1h-1z";
  EXPECT_EQ(svg.substr(0, head.size()), head);
  const std::string tail = "h1v1h-1z\" fill=\"#252b31\"/></svg>";
  ASSERT_GE(svg.size(), tail.size());
  EXPECT_EQ(svg.substr(svg.size() - tail.size()), tail);

  // Nothing but squares inside the path, each within the symbol (no module
  // of the quiet zone is drawn), and the finder's first row of seven.
  std::string path = svg.substr(svg.find(" d=\"") + 4);
  // The path data ends at the next quote, so the checks below see nothing of the other attributes.
  path = path.substr(0, path.find('"'));
  std::regex square("M([0-9]+) ([0-9]+)h1v1h-1z");
  std::size_t squares = 0;
  for (std::sregex_iterator it(path.begin(), path.end(), square), end; it != end; ++it) {
    int x = std::stoi((*it)[1]);
    int y = std::stoi((*it)[2]);
    EXPECT_TRUE(x >= 4 && x < 25 && y >= 4 && y < 25) << x << " " << y;
    // Adds up the matched characters. The total equals the length of the path only if the squares
    // follow each other with nothing between them.
    squares += static_cast<std::size_t>(it->length());
  }
  EXPECT_EQ(squares, path.size());
  EXPECT_NE(path.find("M4 4h1v1h-1zM5 4h1v1h-1zM6 4h1v1h-1zM7 4h1v1h-1zM8 4h1v1h-1zM9 4h1v1h-1zM10 4h1v1h-1z"),
            std::string::npos);
  EXPECT_EQ(svg.find('\n'), std::string::npos);

  // The smallest version at level M: 100 bytes need version 6 (version 5 holds 84).
  EXPECT_NE(korvo::api::qr_svg_for_text(std::string(100, 'a')).find("viewBox=\"0 0 49 49\""), std::string::npos);
  // 3000 bytes are more than the largest QR version holds at any level, so the call must throw
  // instead of returning a cut or empty symbol.
  EXPECT_THROW(korvo::api::qr_svg_for_text(std::string(3000, 'a')), std::exception);
}

// The error-correction level written in the format information of a drawn
// symbol: 0 for M, 1 for L, 2 for H, 3 for Q.
int format_level(const std::string& svg) {
  std::set<std::pair<int, int>> dark;
  std::regex square("M([0-9]+) ([0-9]+)h1v1h-1z");
  for (std::sregex_iterator it(svg.begin(), svg.end(), square), end; it != end; ++it) {
    // Taking off the quiet zone of 4 turns drawing coordinates into module coordinates, so the top
    // left module is (0, 0).
    dark.insert({std::stoi((*it)[1]) - 4, std::stoi((*it)[2]) - 4});
  }
  auto bit = [&](int x, int y) { return dark.count({x, y}) ? 1 : 0; };
  int bits = 0;
  // Reads the 15 format bits around the top left finder, lowest bit first: down column 8, then
  // leftwards along row 8. Row 6 and column 6 belong to the timing patterns, so bit 6 is taken
  // from row 7 and bit 9 from column 5.
  for (int i = 0; i <= 5; ++i) bits |= bit(8, i) << i;
  bits |= bit(8, 7) << 6;
  bits |= bit(8, 8) << 7;
  bits |= bit(7, 8) << 8;
  for (int i = 9; i < 15; ++i) bits |= bit(14 - i, 8) << i;
  // The format bits are stored XORed with 0x5412, and the level is the top two of the 15. For
  // example, 0x5412 itself gives 0, level M, while 0x77C4 gives 0x23D6, whose top bits are 1,
  // level L.
  return ((bits ^ 0x5412) >> 13) & 3;
}

TEST(QrSvg, KeepsLevelMWhenTheSymbolHasRoomForMore) {
  // Five bytes would fit version 1 even at level H.
  EXPECT_EQ(format_level(korvo::api::qr_svg_for_text("KV1:x")), 0);
  EXPECT_EQ(format_level(korvo::api::qr_svg_for_text(std::string(100, 'a'))), 0);
}

TEST_F(QrApi, PayloadCarriesTheStoredRowWithRealColumnsAsFloats) {
  std::int64_t id = create(record());
  // The server assigns the document id, so it is read from the row instead of being written into
  // the test.
  auto work = store::with_block(korvo::testing::test_db(), [&](store::ClosingConnection& c) {
    return *c.query_one("SELECT document_id FROM works WHERE id = ?", {id});
  });
  Json workers = Json::array({"Zane", "anna", "Ēriks"});  // code-point order
  // An item carries its code, quantity, price and a 0 or 1 for the mechanism, but neither name nor
  // unit. The quantity 3 and the price "7.5" are expected as 3.0 and 7.5, and an item without the
  // flag counts as 0.
  Json items = Json::array({Json::array({"EL.1", 2.5, 12.34, 1}), Json::array({"SA.2", 3.0, 7.5, 0})});
  Json expenses = Json::array({Json::array({"Materiāli", 10.005})});
  // The 15 sent as a whole number is expected as 15.0. The last two values, 6.0 and 21.0, are not
  // in the request at all.
  Json params = Json::array({1.2, 1.0, 15.0, 6.0, 21.0});
  // The address has lost its outer spaces but still has the double space inside, and the date is
  // in ISO form.
  EXPECT_EQ(payload_of(id), korvo::core::encode_kv1(work["document_id"], 1, "2025-03-05", "Rīga,  Ādažu iela 4",
                                                    workers, items, expenses, params));
}

TEST_F(QrApi, RouteAnswersTheSvgAndFollowsChanges) {
  std::int64_t id = create(record());
  std::string target = "/api/works/" + std::to_string(id) + "/qr";
  auto first = service.get(target);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.header("Content-Type"), "image/svg+xml; charset=utf-8");
  EXPECT_EQ(first.header("Content-Length"), std::to_string(first.body.size()));
  EXPECT_EQ(first.header("Content-Disposition"), "");
  EXPECT_EQ(first.body, korvo::api::qr_svg_for_text(payload_of(id)));
  // Leading zeros in the id and a query string must not change the answer.
  EXPECT_EQ(service.get("/api/works/000" + std::to_string(id) + "/qr?x=1").body, first.body);

  // The same record is sent again, so only the revision differs. It is part of the payload, and
  // that is enough to change the drawing.
  ASSERT_EQ(service.put("/api/works/" + std::to_string(id), record()).status, 200);  // revision 2
  auto changed = service.get(target);
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.body, first.body);
}

TEST_F(QrApi, FailuresAnswer400WithTheirMessage) {
  auto missing = service.get("/api/works/42/qr");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.json(), (Json{{"error", "Darbs nav atrasts."}}));

  // Inserted directly into the table, so the row holds a date text that is no date. The code is
  // built from stored values and has to report this as a message, not fail in another way.
  store::with_block(korvo::testing::test_db(), [](store::ClosingConnection& c) {
    c.execute(
        "INSERT INTO works(id, document_id, work_date, address, created_at, updated_at) "
        "VALUES(7, 'KV-X-2025-00001', 'vakar', 'x', 'x', 'x')");
  });
  auto bad_date = service.get("/api/works/7/qr");
  EXPECT_EQ(bad_date.status, 400);
  EXPECT_EQ(bad_date.json(), (Json{{"error", "Darba datumam jābūt YYYY-MM-DD vai DD.MM.YYYY formātā."}}));

  // Twenty digits do not fit a 64-bit id. The path still has the form of the route, hence 400; the
  // paths below, with letters, an extra slash or an empty id, do not have it and give 404.
  EXPECT_EQ(service.get("/api/works/99999999999999999999/qr").status, 400);
  for (const char* other : {"/api/works/abc/qr", "/api/works/5/qr/", "/api/works//qr"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(service.get(other).status, 404);
  }
}

TEST_F(QrApi, RecordWithoutWorkersOrItemsStillGetsACode) {
  store::with_block(korvo::testing::test_db(), [](store::ClosingConnection& c) {
    // Only the required values are given and no worker or item rows exist, so the lists in the
    // payload are empty.
    c.execute(
        "INSERT INTO works(id, document_id, work_date, address, created_at, updated_at) "
        "VALUES(3, 'KV-X-2025-00001', '2025-01-02', 'x', 'x', 'x')");
  });
  auto response = service.get("/api/works/3/qr");
  EXPECT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(response.body.rfind("<svg ", 0), 0u);
}

TEST_F(QrApi, RealReaderGetsThePayloadBackAndItDecodesToTheRecord) {
  // The round trip needs two outside programs. Where either is absent the test is skipped, not
  // failed.
  if (!tool_available("rsvg-convert") || !tool_available("zbarimg")) GTEST_SKIP() << "rsvg-convert or zbarimg missing";
  std::int64_t id = create(record());
  auto response = service.get("/api/works/" + std::to_string(id) + "/qr");
  ASSERT_EQ(response.status, 200);

  TempDir dir;
  auto svg = dir.path() / "code.svg";
  auto png = dir.path() / "code.png";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the converter opens it.
  std::ofstream(svg, std::ios::binary) << response.body;
  ASSERT_EQ(std::system(("rsvg-convert -w 400 '" + svg.string() + "' -o '" + png.string() + "'").c_str()), 0);
  std::string scanned = command_output("zbarimg --raw -q '" + png.string() + "' 2>/dev/null");
  while (!scanned.empty() && (scanned.back() == '\n' || scanned.back() == '\r')) scanned.pop_back();
  // Stops here if the scan differs, because decoding a wrong or empty text would only add
  // confusing failures.
  ASSERT_EQ(scanned, payload_of(id));

  Json decoded = korvo::core::decode_kv1(scanned);
  Json listed = service.get("/api/works").json().at(0);
  EXPECT_EQ(decoded["document_id"], listed["document_id"]);
  EXPECT_EQ(decoded["revision"], 1);
  EXPECT_EQ(decoded["work_date"], "2025-03-05");
  // One space here, although the payload was built from an address with two: the KV1 round trip
  // reduces inner runs of spaces.
  EXPECT_EQ(decoded["address"], "Rīga, Ādažu iela 4");
  EXPECT_EQ(decoded["workers"], listed["workers"]);
  ASSERT_EQ(decoded["items"].size(), 2u);
  EXPECT_EQ(decoded["items"][0]["code"], "EL.1");
  EXPECT_EQ(decoded["vat_rate"], listed["vat_rate"]);
  EXPECT_EQ(decoded["work_coefficient"], listed["work_coefficient"]);
  for (const char* amount : {"service_base", "expense_total", "mechanism_amount", "work_coefficient_amount",
                             "transport_amount", "subtotal", "vat_amount", "total"}) {
    SCOPED_TRACE(amount);
    // The payload holds quantities, prices and rates but no totals. The decoder therefore works
    // these amounts out itself, and they must equal those the server lists. A change to the
    // calculation on one side alone fails here.
    EXPECT_EQ(decoded["calculations"][amount], listed[amount]);
  }
}

}  // namespace
