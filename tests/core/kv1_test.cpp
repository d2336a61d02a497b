// The KV1 writer and reader: the exact layers the writer produces, a round
// trip, and one failure row per reader message.
#include "common_core/core/kv1.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "common_core/core/base64.hpp"
#include "common_core/core/calculation_json.hpp"
#include "common_core/core/error.hpp"

namespace korvo::core {
namespace {

using json::Json;

// Parses a literal into the project's Json type. Most callers pass raw string literals, so the
// quotes inside the JSON need no escaping.
Json j(const char* text) { return json::parse(text); }

// Undoes the zlib layer with a single call into a fixed buffer of 1 MiB. uncompress takes the
// buffer size in `length` and puts the real size there, which the resize then uses. A text over 1
// MiB would not fit and would fail the check. The check is an EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::string inflate_all(const std::string& bytes) {
  std::string out(1 << 20, '\0');
  uLongf length = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                       static_cast<uLong>(bytes.size())),
            Z_OK);
  out.resize(length);
  return out;
}

// Makes the zlib stream the tests compare against and build payloads from. compressBound gives the
// worst-case size for the input, so the buffer cannot be too short, and the resize cuts it to what
// compress2 wrote. Level 9 has to stay: WritesTheFiveLayers compares the writer's bytes with this
// function's output.
std::string deflate_all(const std::string& text) {
  std::string out(compressBound(static_cast<uLong>(text.size())), '\0');
  uLongf length = static_cast<uLongf>(out.size());
  compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), 9);
  out.resize(length);
  return out;
}

// A payload around arbitrary bytes of JSON text, as a foreign writer might make it.
std::string payload_of_text(const std::string& json_text) { return "KV1:" + base64url_encode(deflate_all(json_text)); }

// The base record that payload_with alters. Its order is document id, revision, date, address,
// workers, items, expenses, parameters, and the tests address these by index 0 to 7. The one item
// is code A, quantity 1, price 10, mechanism 0. The revision 3 is relied on by
// AcceptsLooseButValidInput.
Json valid_record() {
  return j(R"(["KV-7F3A2C-2024-00012", 3, "2024-03-05", "Rīga", ["Jānis"], [["A", 1, 10, 0]], [], [1, 1, 0, 6, 21]])");
}

// A valid record with element `index` replaced by `value`.
std::string payload_with(std::size_t index, const Json& value) {
  // Only the element at `index` differs from a readable record, so a failure can be put down to
  // that element. The value is not checked here: a wrong type goes into the payload as it is,
  // which is what the failure rows need.
  Json record = valid_record();
  record[index] = value;
  return payload_of_text(json::dump_compact(record));
}

// Turns the outcome of a read into text, so that a table row can hold it. Only Error is caught; an
// exception of an unrelated type would leave the function and fail the test. The closing text in
// brackets matches none of the expected messages, so a payload that reads by mistake shows up as a
// mismatch.
std::string reader_message(const Json& payload) {
  try {
    decode_kv1(payload);
  } catch (const Error& error) {
    return error.what();
  }
  return "(no failure)";
}

TEST(Kv1Writer, WritesTheFiveLayers) {
  // Each argument exercises one rule of the text layer: a date in the dotted form, an address with
  // quotes, a line break and a control character, and an amount, 1e-05, whose short form has an
  // exponent. The parameters mix 1.0 with 15, since the writer must keep the float and the integer
  // apart.
  std::string payload =
      encode_kv1("KV-7F3A2C-2024-00012", 3, "5.3.2024", "Rīga \"Centrs\"\n\x01", j(R"(["Jānis"])"),
                 j(R"([["EL.1", 2.5, 12.34, 1]])"), j(R"([["Tilts", 1e-05]])"), j("[1.2, 1.0, 15, 6, 21]"));
  // This and the checks on `compressed` are ASSERTs because the later lines index into and
  // dereference what they establish.
  ASSERT_EQ(payload.substr(0, 4), "KV1:");
  std::string data = payload.substr(4);
  // The URL alphabet has - and _ in place of + and /. The = sign is missing from the list too, so
  // the check also shows that the writer adds no padding.
  EXPECT_EQ(data.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  std::optional<std::string> compressed = base64url_decode(data);
  ASSERT_TRUE(compressed.has_value());
  ASSERT_GE(compressed->size(), 2u);
  // The two header bytes of a zlib stream: 0x78 stands for deflate with a 32 KiB window, and 0xDA
  // carries the flag for the highest compression level. A writer at the default level would give a
  // different second byte.
  EXPECT_EQ(static_cast<unsigned char>((*compressed)[0]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>((*compressed)[1]), 0xDA);
  // Compact JSON, non-ASCII as it is, the date normalised, floats in their short form.
  EXPECT_EQ(inflate_all(*compressed), R"(["KV-7F3A2C-2024-00012",3,"2024-03-05","Rīga \"Centrs\"\n\u0001",["Jānis"],)"
                                      R"([["EL.1",2.5,12.34,1]],[["Tilts",1e-05]],[1.2,1.0,15,6,21]])");
  // The whole stream is exactly what zlib level 9 makes of that text.
  EXPECT_EQ(*compressed, deflate_all(inflate_all(*compressed)));
}

TEST(Kv1Writer, ConvertsTheRevisionAndChecksTheDate) {
  // Reads the revision back from the finished payload: substr(4) drops "KV1:", and index 1 is the
  // revision's place in the record. The lists and parameters are null, which the writer accepts,
  // so only the revision and the date matter in this test.
  auto written_revision = [](const Json& revision) {
    std::string payload = encode_kv1("x", revision, "2024-03-05", "", Json(), Json(), Json(), Json());
    return json::parse(inflate_all(*base64url_decode(payload.substr(4))))[1];
  };
  EXPECT_EQ(written_revision("2"), 2);
  // A number is cut towards zero, not rounded: 2.9 gives 2.
  EXPECT_EQ(written_revision(2.9), 2);
  EXPECT_EQ(written_revision(true), 1);
  EXPECT_EQ(written_revision(0), 0);  // the writer converts, it does not judge
  // The same call as above, but it yields the message in place of the value. Both arguments are
  // Json, so a row can pass null, text or a number.
  auto writer_message = [](const Json& revision, const Json& date) {
    try {
      encode_kv1("x", revision, date, "", Json(), Json(), Json(), Json());
    } catch (const Error& error) {
      return std::string(error.what());
    }
    return std::string("(no failure)");
  };
  EXPECT_EQ(writer_message(Json(), "2024-03-05"), "Revīzijai jābūt veselam skaitlim.");
  // Text must be written as an integer. "2.0" is refused although the number 2.9 is accepted and
  // cut.
  EXPECT_EQ(writer_message("2.0", "2024-03-05"), "Revīzijai jābūt veselam skaitlim.");
  // An empty date counts as missing, while 30 February has the right form but is no calendar day
  // and gets the message about the form.
  EXPECT_EQ(writer_message(1, ""), "Trūkst darba datuma.");
  EXPECT_EQ(writer_message(1, "2024-02-30"), "Darba datumam jābūt YYYY-MM-DD vai DD.MM.YYYY formātā.");
}

TEST(Kv1, RoundTrip) {
  // One item in each form: an array with a decimal comma in its quantity, and an object that
  // leaves out the mechanism.
  Json items = j(R"([["EL.1", "2,5", 12.34, 1], {"code": "SA.2", "quantity": 3, "unit_price": 7.5}])");
  Json expenses = j(R"([["  Materiāli ", "10,005"]])");
  Json params = j("[1.2, 1, 15, 6, 21]");
  // The doubled blanks, the tab and the repeated worker are there on purpose. The address and
  // names must come back with single blanks, and "Anna" must come back twice, since the list is
  // not reduced to distinct names.
  std::string payload = encode_kv1("KV-AB-CD-2024-00012", 4, "05.03.2024", "  Rīga,\t Brīvības   iela 1 ",
                                   j(R"(["  Jānis   Bērziņš ", "Anna", "Anna"])"), items, expenses, params);
  // A scanner may add blanks and line ends around the text. They are ignored, and source_payload
  // below must equal the payload without them.
  Json decoded = decode_kv1("\n  " + payload + " \r\n");

  std::vector<std::string> keys;
  // The keys are collected into a vector, not a set, so their order is checked as well as their
  // presence.
  for (const auto& [key, value] : decoded.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"format", "document_id", "revision", "work_date", "address", "workers", "items",
                                      "expenses", "work_coefficient", "transport_coefficient", "transport_price",
                                      "mechanism_rate", "vat_rate", "calculations", "source_payload"}));
  EXPECT_EQ(decoded["format"], "KV1");
  EXPECT_EQ(decoded["document_id"], "KV-AB-CD-2024-00012");
  EXPECT_EQ(decoded["revision"], 4);
  EXPECT_EQ(decoded["work_date"], "2024-03-05");
  EXPECT_EQ(decoded["address"], "Rīga, Brīvības iela 1");
  EXPECT_EQ(decoded["workers"], j(R"(["Jānis Bērziņš", "Anna", "Anna"])"));
  // Comparing the text makes the decimal points count. The parameters went in as 1, 15, 6 and 21
  // and must come out as the floats 1.0, 15.0, 6.0 and 21.0.
  EXPECT_EQ(
      json::dump_compact(Json::array({decoded["work_coefficient"], decoded["transport_coefficient"],
                                      decoded["transport_price"], decoded["mechanism_rate"], decoded["vat_rate"]})),
      "[1.2,1.0,15.0,6.0,21.0]");
  // Gets the same raw items and expenses as the writer, so the record must hold exactly what a
  // direct calculation gives.
  DocumentCalculation expected = calculate_document(items, expenses, 1.2, 1, 15, 6, 21);
  EXPECT_EQ(decoded["items"], expected.items);
  EXPECT_EQ(decoded["expenses"], expected.expenses);
  EXPECT_EQ(decoded["calculations"], expected.summary);
  // A fixed amount beside the comparison with calculate_document: if the calculation itself
  // changed, both sides of that comparison would move together, but this number would not.
  EXPECT_EQ(decoded["calculations"]["total"], 110.44);
  EXPECT_EQ(decoded["source_payload"], payload);
}

// A record far larger than a QR code holds: its text inflates in several
// steps and outgrows the buffers kept between payloads; the next, small
// payload reads as before.
TEST(Kv1, LargeRecordRoundTrip) {
  // Read once before the large payload and once after it. The two results must be equal, so
  // nothing from the large record may remain in the small one.
  std::string small = payload_with(1, 2);
  Json small_decoded = decode_kv1(small);
  Json items = Json::array();
  // Every item differs in code and quantity (0.25 for the first, 750 for the last), which keeps
  // the text long even after compression. Mechanism alternates between 1 and 0.
  for (int i = 1; i <= 3000; ++i) items.push_back(Json::array({"EL." + std::to_string(i), 0.25 * i, 1.5, i % 2}));
  Json params = j("[1.0, 1.0, 0.0, 6.0, 21.0]");
  std::string payload =
      encode_kv1("KV-A-2024-1", 1, "2024-03-05", "Rīga", j(R"(["Jānis"])"), items, Json::array(), params);
  Json decoded = decode_kv1(payload);
  DocumentCalculation expected = calculate_document(items, Json::array(), 1.0, 1.0, 0.0, 6.0, 21.0);
  EXPECT_EQ(decoded["items"], expected.items);
  EXPECT_EQ(decoded["calculations"], expected.summary);
  EXPECT_EQ(decoded["source_payload"], payload);
  EXPECT_EQ(decode_kv1(small), small_decoded);
}

TEST(Kv1Reader, AcceptsLooseButValidInput) {
  // White space between the prefix and the data; bytes after the zlib stream.
  std::string compressed = deflate_all(json::dump_compact(valid_record()));
  // The extra bytes are added before the Base64 step, so they are valid data that the reader meets
  // only after the end of the zlib stream.
  std::string data = base64url_encode(compressed + "trailing bytes");
  EXPECT_EQ(decode_kv1("KV1: \t" + data)["revision"], 3);

  struct Row {
    Json revision;
    int expected;
  };
  // Numbers are cut, and text is read as an integer with optional outer blanks, sign, leading
  // zeros and single underscores between digits. The neighbouring refusals, such as "1__0" and
  // "1.5" as text, are in OneFailurePerCheck.
  for (const Row& row : std::vector<Row>{{2.9, 2}, {" 12 ", 12}, {"+3", 3}, {"1_0", 10}, {"007", 7}, {true, 1}}) {
    SCOPED_TRACE(row.revision.dump());
    EXPECT_EQ(decode_kv1(payload_with(1, row.revision))["revision"], row.expected);
  }
  // A null work coefficient is 1 for the calculation but 0 in the record.
  Json decoded = decode_kv1(payload_with(7, j("[null, 1, 0, 6, 21]")));
  EXPECT_EQ(decoded["work_coefficient"], 0.0);
  EXPECT_EQ(decoded["calculations"]["work_coefficient_amount"], 0.0);
  // Expenses may be empty; items may use the object form.
  EXPECT_NO_THROW(decode_kv1(payload_with(5, j(R"([{"code": "A", "quantity": 1}])"))));
}

TEST(Kv1Reader, OneFailurePerCheck) {
  // Failures below the record structure share this beginning, and a description of the cause
  // follows it.
  const std::string decode_failed = "KV1 dekodēšana neizdevās: ";
  struct Row {
    const char* name;
    Json payload;
    std::string message;
    // Set for the decoding rows, so that the table does not fix the wording of the description.
    // The loop still requires that there is one.
    bool prefix_only = false;  // the message is a prefix of the failure
  };
  // Replaces the id with the same id, so the payload stays valid. The rows that cut or extend it
  // therefore have one fault each.
  std::string good = payload_with(0, "KV-7F3A2C-2024-00012");
  // The cuts are chosen to reach one layer. Four times 5 plus 1 is 21 characters, and the single
  // character left over has 6 bits, too few for a byte, so Base64 fails. Dropping 8 characters
  // takes off exactly 6 bytes and leaves the length modulo 4 as it was, so Base64 still passes and
  // it is the zlib stream that ends too early. A new message in the reader needs a new row here.
  const std::vector<Row> rows = {
      {"not text", 42, "Skenējums nav teksts."},
      {"null", Json(), "Skenējums nav teksts."},
      {"lower-case prefix", "kv1:" + good.substr(4), "Nav atpazīts KORVO KV1 formāts. Skenējumam jāsākas ar \"KV1:\"."},
      {"other text", "https://example.com", "Nav atpazīts KORVO KV1 formāts. Skenējumam jāsākas ar \"KV1:\"."},
      {"empty data", "  KV1: \t ", "KV1 payload ir tukšs."},
      {"padding", good + "=", "KV1 Base64URL daļā ir neatļautas rakstzīmes."},
      {"blank inside", good.substr(0, 10) + " " + good.substr(10), "KV1 Base64URL daļā ir neatļautas rakstzīmes."},
      {"standard alphabet", "KV1:ab+/", "KV1 Base64URL daļā ir neatļautas rakstzīmes."},
      {"length 4n+1", "KV1:" + good.substr(4, 4 * 5 + 1), decode_failed, true},
      {"not zlib", "KV1:" + base64url_encode("plain text, no zlib"), decode_failed, true},
      {"truncated zlib", good.substr(0, good.size() - 8), decode_failed, true},
      {"invalid UTF-8", payload_of_text("[\"\xC0\xAF\"]"), decode_failed, true},
      {"invalid UTF-8 after ASCII", payload_of_text("[\"KV-7F3A2C-2024-00012\xFF\"]"), decode_failed, true},
      {"surrogate in UTF-8", payload_of_text("[\"\xED\xA0\x80\"]"), decode_failed, true},
      {"not JSON", payload_of_text("KV1 record"), decode_failed, true},
      {"JSON and more", payload_of_text("[1] [2]"), decode_failed, true},
      {"NaN token", payload_of_text("[NaN]"), decode_failed, true},
      {"byte order mark", payload_of_text("\xEF\xBB\xBF" + json::dump_compact(valid_record())), decode_failed, true},
      {"object", payload_of_text(R"({"document_id": "KV-A-2024-1"})"), "KV1 JSON struktūrai jābūt 8 elementu masīvam."},
      {"7 elements", payload_of_text("[1,2,3,4,5,6,7]"), "KV1 JSON struktūrai jābūt 8 elementu masīvam."},
      {"9 elements", payload_of_text("[1,2,3,4,5,6,7,8,9]"), "KV1 JSON struktūrai jābūt 8 elementu masīvam."},
      {"two-digit year", payload_with(0, "KV-7F3A2C-24-00012"), "Dokumenta ID neatbilst gaidītajam KORVO formātam."},
      {"other prefix", payload_with(0, "KX-7F3A2C-2024-00012"), "Dokumenta ID neatbilst gaidītajam KORVO formātam."},
      {"no number", payload_with(0, "KV-7F3A2C-2024-"), "Dokumenta ID neatbilst gaidītajam KORVO formātam."},
      {"no code", payload_with(0, "KV--2024-1"), "Dokumenta ID neatbilst gaidītajam KORVO formātam."},
      {"code with a dot", payload_with(0, "KV-7F.3A-2024-1"), "Dokumenta ID neatbilst gaidītajam KORVO formātam."},
      {"id as number", payload_with(0, 12), "Dokumenta ID neatbilst gaidītajam KORVO formātam."},
      {"revision null", payload_with(1, Json()), "Revīzijai jābūt veselam skaitlim."},
      {"revision 1.5 text", payload_with(1, "1.5"), "Revīzijai jābūt veselam skaitlim."},
      {"revision 2.0 text", payload_with(1, "2.0"), "Revīzijai jābūt veselam skaitlim."},
      {"revision 1__0", payload_with(1, "1__0"), "Revīzijai jābūt veselam skaitlim."},
      {"revision array", payload_with(1, j("[1]")), "Revīzijai jābūt veselam skaitlim."},
      {"revision 0", payload_with(1, 0), "Revīzijai jābūt vismaz 1."},
      {"revision false", payload_with(1, false), "Revīzijai jābūt vismaz 1."},
      {"revision -1 text", payload_with(1, "-1"), "Revīzijai jābūt vismaz 1."},
      {"date empty", payload_with(2, ""), "Trūkst darba datuma."},
      {"date bad", payload_with(2, "2024-13-01"), "Darba datumam jābūt YYYY-MM-DD vai DD.MM.YYYY formātā."},
      {"address blank", payload_with(3, " \n "), "Trūkst adreses."},
      {"address number", payload_with(3, 5), "Trūkst adreses."},
      {"workers empty", payload_with(4, Json::array()), "KV1 nav darbinieku saraksta."},
      {"workers text", payload_with(4, "Jānis"), "KV1 nav darbinieku saraksta."},
      {"worker number", payload_with(4, j(R"(["Jānis", 7])")), "Nederīgs darbinieka ieraksts."},
      {"worker blank", payload_with(4, j(R"(["  "])")), "Nederīgs darbinieka ieraksts."},
      {"items empty", payload_with(5, Json::array()), "KV1 nav darbu."},
      {"items object", payload_with(5, j(R"({"a": 1})")), "KV1 nav darbu."},
      {"expenses null", payload_with(6, Json()), "Citu izdevumu laukam jābūt masīvam."},
      {"params of 4", payload_with(7, j("[1, 1, 0, 6]")), "Aprēķinu parametriem jābūt 5 elementu masīvam."},
      {"params object", payload_with(7, Json::object()), "Aprēķinu parametriem jābūt 5 elementu masīvam."},
      {"item of 3", payload_with(5, j(R"([["A", 1, 10]])")),
       "Darba ierakstam #1 jābūt [code, quantity, unit_price, mechanism]."},
      {"expense of 3", payload_with(6, j(R"([["a", 1, 2]])")),
       "Citu izdevumu ierakstam #1 jābūt [description, amount]."},
      // A zero subtotal: the calculation never reads the VAT rate, the record still does.
      {"vat rate empty text",
       payload_of_text(R"(["KV-A-2024-1", 1, "2024-03-05", "R", ["J"], [["A", 0, 10, 0]], [],)"
                       R"( [1, 1, 0, 6, ""]])"),
       "Nederīga skaitliska vērtība."},
      {"mechanism rate unused", payload_with(7, j(R"([1, 1, 0, "x", 21])")), "Nederīga skaitliska vērtība."},
      {"coefficient false", payload_with(7, j("[false, 1, 0, 6, 21]")), "Nederīga skaitliska vērtība."},
  };
  for (const auto& row : rows) {
    // Adds the row's name to a failure report, as the checks in the loop share the same lines for
    // the whole table.
    SCOPED_TRACE(row.name);
    std::string actual = reader_message(row.payload);
    if (row.prefix_only) {
      EXPECT_EQ(actual.substr(0, row.message.size()), row.message) << actual;
      // Without this line, a message that is only the prefix would pass the comparison above.
      EXPECT_GT(actual.size(), row.message.size()) << "no description after the prefix";
    } else {
      EXPECT_EQ(actual, row.message);
    }
  }
}

}  // namespace
}  // namespace korvo::core
