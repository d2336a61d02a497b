// The QR code of a work record: the SVG document, the route's answers, and
// the route's symbol read back by real readers (rsvg-convert and zbarimg for
// the symbol, Python for the KV1 layers) against the record the API stores.
#include "korvo/server/api/qr/qr_api.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "common_core/core/kv1.hpp"
#include "korvo/server/document_rules/payment_qr.hpp"
#include "korvo/server/store/connection.hpp"
#include "tests/support/needed_programs.hpp"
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

// The text of the QR symbol drawn by `svg`, as zbarimg reads it from the
// image rsvg-convert renders ("" when nothing is read).
std::string scan_svg(const std::string& svg, const char* reader_options = "") {
  TempDir dir;
  auto svg_file = dir.path() / "code.svg";
  auto png_file = dir.path() / "code.png";
  korvo::testing::write_file(svg_file, svg);
  if (std::system(("rsvg-convert -w 400 '" + svg_file.string() + "' -o '" + png_file.string() + "'").c_str()) != 0) {
    ADD_FAILURE() << "rsvg-convert failed";
    return "";
  }
  std::string scanned =
      command_output(std::string("zbarimg --raw -q ") + reader_options + " '" + png_file.string() + "' 2>/dev/null");
  while (!scanned.empty() && (scanned.back() == '\n' || scanned.back() == '\r')) scanned.pop_back();
  return scanned;
}

// Python's reading of a KV1 payload, layer by layer: the prefix, Base64URL
// without padding, a zlib stream exactly as zlib.compress(text, 9) writes
// it, strict UTF-8, and a JSON array of eight elements written compactly
// (no blanks, characters unescaped, floats as Python's repr writes them).
// Prints the array, or the first layer that failed.
constexpr const char* KV1_READER = R"py(
import base64, json, re, sys, zlib
payload = open(sys.argv[1], encoding="ascii").read()
assert payload.startswith("KV1:"), "prefix"
data = payload[4:]
assert re.fullmatch(r"[A-Za-z0-9_-]+", data), "Base64URL alphabet without padding"
packed = base64.urlsafe_b64decode(data + "=" * (-len(data) % 4))
stream = zlib.decompressobj()
raw = stream.decompress(packed)
assert stream.eof and not stream.unused_data, "one whole zlib stream"
assert packed == zlib.compress(raw, 9), "zlib at level 9"
text = raw.decode("utf-8")
value = json.loads(text)
assert isinstance(value, list) and len(value) == 8, "eight elements"
assert text == json.dumps(value, ensure_ascii=False, separators=(",", ":")), "compact JSON: " + text
print(json.dumps(value))
)py";

// The eight elements of `payload` as Python reads them; null (and a failure
// of the test) when Python refuses it.
Json read_kv1_in_python(const std::string& payload) {
  TempDir dir;
  korvo::testing::write_file(dir.path() / "payload.txt", payload);
  korvo::testing::write_file(dir.path() / "read_kv1.py", KV1_READER);
  std::string out = command_output("python3 '" + (dir.path() / "read_kv1.py").string() + "' '" +
                                   (dir.path() / "payload.txt").string() + "' 2>&1");
  try {
    return korvo::json::parse(out);
  } catch (const std::exception&) {
    ADD_FAILURE() << "Python refused the payload " << payload << ":\n" << out;
    return Json();
  }
}

// `value` with every number replaced by its kind, "integer" or "float",
// since == takes 3 and 3.0 for one value.
Json number_kinds(const Json& value) {
  if (value.is_number()) return value.is_number_float() ? "float" : "integer";
  if (!value.is_array()) return value;
  Json kinds = Json::array();
  for (const auto& element : value) kinds.push_back(number_kinds(element));
  return kinds;
}

// The KV1 elements of the record `work` as GET "/api/works/<id>" answers
// it: its stored values, workers in the order of their UTF-8 bytes, items
// as [code, quantity, unit price, 1 or 0], expenses as [description, amount].
Json elements_of(const Json& work) {
  std::vector<std::string> names;
  for (const auto& name : work.at("workers")) names.push_back(name.get<std::string>());
  std::sort(names.begin(), names.end());
  Json workers = Json::array();
  for (const auto& name : names) workers.push_back(name);
  Json items = Json::array();
  for (const auto& item : work.at("items")) {
    items.push_back(Json::array({item.at("code"), item.at("quantity"), item.at("unit_price"),
                                 item.at("mechanism").get<std::int64_t>() != 0 ? 1 : 0}));
  }
  Json expenses = Json::array();
  for (const auto& expense : work.at("expenses")) {
    expenses.push_back(Json::array({expense.at("description"), expense.at("amount")}));
  }
  Json params = Json::array({work.at("work_coefficient"), work.at("transport_coefficient"), work.at("transport_price"),
                             work.at("mechanism_rate"), work.at("vat_rate")});
  return Json::array({work.at("document_id"), work.at("revision"), work.at("work_date"), work.at("address"), workers,
                      items, expenses, params});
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

  // The KV1 elements read back from the route's symbol of record `id`.
  Json scanned_elements(std::int64_t id) const {
    auto response = service.get("/api/works/" + std::to_string(id) + "/qr");
    EXPECT_EQ(response.status, 200) << response.body;
    std::string scanned = scan_svg(response.body);
    EXPECT_FALSE(scanned.empty()) << "zbarimg read no code";
    return scanned.empty() ? Json() : read_kv1_in_python(scanned);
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

// A banking app's reading of the payment QR: every line as written, the
// payee's Latvian letters whole (read as bytes, not guessed as Latin-1).
TEST(PaymentQrSymbol, ScannedSymbolCarriesEveryField) {
  KORVO_NEED_PROGRAMS("rsvg-convert", "zbarimg");
  korvo::rules::CreditTransfer transfer{"SIA Būvnieks & Ko", "LV80 BANK 0000 4351 9500 1",
                                        korvo::core::Decimal::parse("1234.5").value(), "RĒĶ-AB12-2027-00001"};
  std::string payload = korvo::rules::credit_transfer_payload(transfer);
  std::string scanned = scan_svg(korvo::api::qr_svg_for_text(payload), "-Sbinary");
  EXPECT_EQ(scanned, payload);
  EXPECT_EQ(format_level(korvo::api::qr_svg_for_text(payload)), 0);  // level M
}

// The symbol carries the stored record as the database gives it: REAL
// columns as floats (3.0, 21.0), the revision and the flags as integers,
// the address as stored; after a change, the changed record.
TEST_F(QrApi, ScannedCodeCarriesTheStoredRecordWithRealColumnsAsFloats) {
  KORVO_NEED_PROGRAMS("rsvg-convert", "zbarimg", "python3");
  std::int64_t id = create(record());
  std::string target = "/api/works/" + std::to_string(id);
  Json stored = elements_of(service.get(target).json());
  ASSERT_EQ(stored[4], Json::array({"Zane", "anna", "Ēriks"}));  // code-point order
  Json payload = scanned_elements(id);
  EXPECT_EQ(payload, stored);
  EXPECT_EQ(number_kinds(payload), number_kinds(stored));
  EXPECT_EQ(number_kinds(payload[5]),
            korvo::json::parse(R"([["EL.1", "float", "float", "integer"], ["SA.2", "float", "float", "integer"]])"));
  EXPECT_EQ(number_kinds(payload[7]), Json::array({"float", "float", "float", "float", "float"}));
  EXPECT_EQ(payload[3], "Rīga,  Ādažu iela 4");

  Json changed = record();
  changed["workers"] = Json::array({"Pēteris \"Jaunais\""});
  changed["items"] = Json::array({Json{{"code", "EL.9"},
                                       {"name", "Kabelis"},
                                       {"unit", "m"},
                                       {"quantity", 1e-5},
                                       {"unit_price", 3},
                                       {"mechanism", true}}});
  changed["expenses"] = Json::array();
  ASSERT_EQ(service.put(target, changed).status, 200);
  Json revised = elements_of(service.get(target).json());
  ASSERT_EQ(revised[1], 2);
  payload = scanned_elements(id);
  EXPECT_EQ(payload, revised);
  EXPECT_EQ(number_kinds(payload), number_kinds(revised));
}

TEST_F(QrApi, RouteAnswersTheSvgAndFollowsChanges) {
  std::int64_t id = create(record());
  std::string target = "/api/works/" + std::to_string(id) + "/qr";
  auto first = service.get(target);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.header("Content-Type"), "image/svg+xml; charset=utf-8");
  EXPECT_EQ(first.header("Content-Length"), std::to_string(first.body.size()));
  EXPECT_EQ(first.header("Content-Disposition"), "");
  EXPECT_EQ(service.get("/api/works/000" + std::to_string(id) + "/qr?x=1").body, first.body);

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
    c.execute(
        "INSERT INTO works(id, document_id, work_date, address, created_at, updated_at) "
        "VALUES(3, 'KV-X-2025-00001', '2025-01-02', 'x', 'x', 'x')");
  });
  auto response = service.get("/api/works/3/qr");
  EXPECT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(response.body.rfind("<svg ", 0), 0u);

  KORVO_NEED_PROGRAMS("rsvg-convert", "zbarimg", "python3");
  Json payload = scanned_elements(3);
  ASSERT_TRUE(payload.is_array()) << payload;
  EXPECT_EQ(payload[0], "KV-X-2025-00001");
  EXPECT_EQ(payload[2], "2025-01-02");
  EXPECT_EQ(payload[4], Json::array());
  EXPECT_EQ(payload[5], Json::array());
  EXPECT_EQ(payload[6], Json::array());
}

// Our own reader, given what a real scan of the route's symbol reads,
// recomputes the amounts the record stores.
TEST_F(QrApi, RealScanDecodesToTheStoredRecord) {
  KORVO_NEED_PROGRAMS("rsvg-convert", "zbarimg");
  std::int64_t id = create(record());
  auto response = service.get("/api/works/" + std::to_string(id) + "/qr");
  ASSERT_EQ(response.status, 200);
  std::string scanned = scan_svg(response.body);
  ASSERT_FALSE(scanned.empty()) << "zbarimg read no code";

  Json decoded = korvo::core::decode_kv1(scanned);
  Json listed = service.get("/api/works").json().at(0);
  EXPECT_EQ(decoded["document_id"], listed["document_id"]);
  EXPECT_EQ(decoded["revision"], 1);
  EXPECT_EQ(decoded["work_date"], "2025-03-05");
  EXPECT_EQ(decoded["address"], "Rīga, Ādažu iela 4");
  EXPECT_EQ(decoded["workers"], listed["workers"]);
  ASSERT_EQ(decoded["items"].size(), 2u);
  EXPECT_EQ(decoded["items"][0]["code"], "EL.1");
  EXPECT_EQ(decoded["vat_rate"], listed["vat_rate"]);
  EXPECT_EQ(decoded["work_coefficient"], listed["work_coefficient"]);
  for (const char* amount : {"service_base", "expense_total", "mechanism_amount", "work_coefficient_amount",
                             "transport_amount", "subtotal", "vat_amount", "total"}) {
    SCOPED_TRACE(amount);
    EXPECT_EQ(decoded["calculations"][amount], listed[amount]);
  }
}

// The symbol the route answers for record `id` as its rows stand now,
// drawn afresh.
std::string drawn_now(std::int64_t id) {
  std::string payload;
  store::with_block(korvo::testing::test_db(),
                    [&](store::ClosingConnection& c) { payload = korvo::api::qr_payload_for_work(c, id); });
  return korvo::api::qr_svg_for_text(payload);
}

// Rows may change under a kept symbol without a new revision (another
// program, an import, a restore): the route still answers the rows' symbol.
TEST_F(QrApi, AKeptSymbolNeverOutlivesTheRowsItWasDrawnFor) {
  std::int64_t id = create(record());
  std::string target = "/api/works/" + std::to_string(id) + "/qr";
  std::string first = service.get(target).body;
  ASSERT_EQ(service.get(target).body, first);

  const std::vector<std::string> changes = {
      "UPDATE work_items SET quantity = 4 WHERE work_id = " + std::to_string(id),
      "DELETE FROM work_workers WHERE work_id = " + std::to_string(id) + " AND worker_name = 'Zane'",
      "UPDATE works SET address = 'Cita iela 1' WHERE id = " + std::to_string(id),
  };
  std::string before = first;
  for (const auto& change : changes) {
    SCOPED_TRACE(change);
    store::with_block(korvo::testing::test_db(), [&](store::ClosingConnection& c) { c.execute(change); });
    std::string answered = service.get(target).body;
    EXPECT_NE(answered, before);
    EXPECT_EQ(answered, drawn_now(id));
    before = answered;
  }
}

// The kept symbols: drawn once while kept, the least recently used given up
// first, never more than the limits, and the same symbol as a fresh drawing.
TEST(QrSymbols, KeepsTheRecentSymbolsWithinItsLimits) {
  using korvo::api::QrSymbols;
  QrSymbols three({3, std::size_t{1} << 20});
  auto a = three.svg_for("KV1:a");
  EXPECT_EQ(*a, korvo::api::qr_svg_for_text("KV1:a"));
  three.svg_for("KV1:b");
  three.svg_for("KV1:c");
  EXPECT_EQ(three.svg_for("KV1:a"), a) << "kept, not drawn again";
  three.svg_for("KV1:d");  // gives up b, the least recently used
  EXPECT_EQ(three.entries(), 3u);
  EXPECT_EQ(three.svg_for("KV1:a"), a);
  auto b = three.svg_for("KV1:b");
  EXPECT_EQ(*b, korvo::api::qr_svg_for_text("KV1:b"));
  EXPECT_EQ(three.entries(), 3u);

  // A bound in bytes that holds two small symbols.
  const std::size_t small = korvo::api::qr_svg_for_text("KV1:x").size() + 200;
  QrSymbols two_by_size({100, 2 * small + small / 2});
  for (const char* payload : {"KV1:1", "KV1:2", "KV1:3", "KV1:4"}) two_by_size.svg_for(payload);
  EXPECT_EQ(two_by_size.entries(), 2u);
  EXPECT_LE(two_by_size.bytes(), 2 * small + small / 2);

  // A symbol larger than the whole bound is answered, and not kept.
  const std::string long_payload(1500, 'a');
  EXPECT_EQ(*two_by_size.svg_for(long_payload), korvo::api::qr_svg_for_text(long_payload));
  EXPECT_EQ(two_by_size.entries(), 2u);
  EXPECT_LE(two_by_size.bytes(), 2 * small + small / 2);
}

// Several threads asking for symbols that are given up and drawn again all
// get the right symbol (the sanitizer build sees the locking).
TEST(QrSymbols, ThreadsAtOnceGetTheirOwnSymbols) {
  korvo::api::QrSymbols symbols({4, std::size_t{1} << 20});
  std::vector<std::string> payloads;
  std::vector<std::string> expected;
  for (int n = 0; n < 8; ++n) {
    payloads.push_back("KV1:" + std::to_string(n));
    expected.push_back(korvo::api::qr_svg_for_text(payloads.back()));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        std::size_t n = static_cast<std::size_t>(round * 3 + t) % payloads.size();
        if (*symbols.svg_for(payloads[n]) != expected[n]) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(symbols.entries(), 4u);
}

}  // namespace
