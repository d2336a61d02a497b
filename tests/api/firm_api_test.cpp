// The firm's details: the route over a real server (every key, normalised
// values, refusals that name the field and store nothing, the keys as
// settings rows beside the three calculation settings), and the logo's
// checks of PNG and SVG images.
#include <gtest/gtest.h>

#include <optional>

#include "korvo/server/document_rules/logo.hpp"
#include "korvo/server/store/connection.hpp"
#include "tests/support/test_service.hpp"

namespace korvo {
namespace {

using json::Json;
using testing::Response;

// The full set of keys the route answers with. A key added to the route has to be added here too,
// or the comparison with the empty answer fails.
const std::vector<std::string> FIRM_KEYS = {"firm_name",    "firm_reg_number", "firm_vat_number",
                                            "firm_address", "firm_bank",       "firm_iban",
                                            "firm_phone",   "firm_email",      "firm_logo"};

// Standard Base64 with padding, written out here so the tests do not lean
// on the decoder they check.
std::string base64(std::string_view bytes) {
  // The position of a character is its six-bit value, so the order of this string is the encoding
  // itself.
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Takes three bytes at a time as 24 bits and writes them as four characters of six bits. A last
  // group of one byte ends in two padding signs and one of two bytes in a single one: "a" (0x61)
  // gives the values 24 and 16, so "YQ==".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to unsigned char matters where char is signed: a byte such as the PNG signature's
    // 0x89 would otherwise be negative and set the bits above its place.
    std::uint32_t chunk = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(chunk >> 18) & 63];
    out += alphabet[(chunk >> 12) & 63];
    // The bits of a missing byte are zero in the chunk, so the padding is decided by the length
    // and not by the value; a real zero byte has to come out as "A".
    out += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
  }
  return out;
}

// A 1x1 PNG image as image editors write it.
const std::string PNG_DATA_URL =
    "data:image/"
    "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// Writes the media type in small letters, the form in which an accepted logo comes back, so that
// the result can be compared with the input itself.
std::string svg_url(const std::string& svg) { return "data:image/svg+xml;base64," + base64(svg); }

// Folds both outcomes into one string so that a table can hold them in a single column. The "! "
// in front marks a refusal, which no data URL can be mistaken for. Exceptions other than Error
// pass through and fail the test.
std::string logo_outcome(const std::string& data_url) {
  try {
    return rules::logo::checked_logo(data_url);
  } catch (const Error& error) {
    return std::string("! ") + error.what();
  }
}

// Serves the route tests. The FirmLogo tests further down call the logo check directly and need no
// server.
class FirmApi : public ::testing::Test {
 protected:
  testing::TestService service_;
};

TEST_F(FirmApi, EveryKeyEmptyUntilStored) {
  Response answer = service_.get("/api/firm");
  ASSERT_EQ(answer.status, 200);
  // A key that was never stored must be present as an empty text, neither missing nor null.
  Json expected = Json::object();
  for (const auto& key : FIRM_KEYS) expected[key] = "";
  EXPECT_EQ(answer.json(), expected);
  // Parsing the body and dumping it again must give back the same bytes, which also holds the
  // answer to the format of dump_api.
  EXPECT_EQ(json::dump_api(answer.json()), answer.body) << "keys in the order of the list";
}

TEST_F(FirmApi, StoresNormalisedValuesAsSettingsRows) {
  // Values are given the way people type them: spaces around the name, small letters and groups in
  // the VAT number and the IBAN. The vat_rate at the end does not belong to this route and is
  // there to be ignored.
  Json body = {
      {"firm_name", "  SIA \"Korvo serviss\" "},
      {"firm_reg_number", "40003123456"},
      {"firm_vat_number", "lv 40003123456"},
      {"firm_address", "Rīga, Brīvības iela 1"},
      {"firm_bank", "Banka"},
      {"firm_iban", "lv80 bank 0000 4351 9500 1"},
      {"firm_phone", "+371 20 000 000"},
      {"firm_email", "birojs@korvo.lv"},
      {"firm_logo", PNG_DATA_URL},
      {"vat_rate", "99"},
  };
  Response answer = service_.put("/api/firm", body);
  ASSERT_EQ(answer.status, 200) << answer.body;
  Json stored = answer.json();
  EXPECT_EQ(stored["firm_name"], "SIA \"Korvo serviss\"");
  EXPECT_EQ(stored["firm_vat_number"], "LV40003123456");
  EXPECT_EQ(stored["firm_iban"], "LV80BANK0000435195001");
  EXPECT_EQ(stored["firm_logo"], PNG_DATA_URL);
  // The answer to the PUT must already be the stored state, so that a client can use it without
  // asking again.
  EXPECT_EQ(service_.get("/api/firm").json(), stored);

  // Settings rows beside the others: the start-up state shows them, the
  // calculation settings keep their own route and values.
  Json settings = service_.get("/api/bootstrap").json()["settings"];
  EXPECT_EQ(settings["firm_iban"], "LV80BANK0000435195001");
  EXPECT_EQ(settings["vat_rate"], "21") << "other keys of the body are ignored";
  // The calculation route answers with its three settings only: the firm's rows share the table
  // but must not show up here.
  Response calculation = service_.post("/api/settings", {{"vat_rate", "22"}});
  EXPECT_EQ(calculation.body,
            R"({"ok": true, "settings": {"vat_rate": "22", "mechanism_rate": "6", "transport_base": "15"}})");

  // A subset changes only its keys; an empty text clears one.
  answer = service_.put("/api/firm", {{"firm_logo", ""}, {"firm_bank", " Cita banka "}});
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json()["firm_logo"], "");
  EXPECT_EQ(answer.json()["firm_bank"], "Cita banka");
  EXPECT_EQ(answer.json()["firm_iban"], "LV80BANK0000435195001");
}

TEST_F(FirmApi, RefusalsNameTheFieldAndStoreNothing) {
  // Stores a good value first. With an empty name at the start, the last check could not tell a
  // kept value from one wiped by a refused request.
  ASSERT_EQ(service_.put("/api/firm", {{"firm_name", "SIA Pirmā"}}).status, 200);
  struct Case {
    Json body;
    std::string message;
  };
  // The first IBAN differs from the valid one in its last digit, so its form is right and the
  // check digits are what fails; "LV80" already fails on form. The long name has 201 characters,
  // one above the limit.
  const std::vector<Case> cases = {
      {{{"firm_iban", "LV80BANK0000435195002"}}, "IBAN kontrolcipari nav pareizi."},
      {{{"firm_iban", "LV80"}}, "IBAN nav pareizā formā."},
      {{{"firm_email", "birojs"}}, "E-pasta adrese nav pareiza."},
      {{{"firm_phone", "zvani"}}, "Tālruņa numurs nav pareizs."},
      {{{"firm_vat_number", "123"}}, "PVN maksātāja numurs nav pareizs."},
      {{{"firm_name", 5}}, "Laukā \"firm_name\" jābūt tekstam."},
      {{{"firm_name", std::string(201, 'a')}}, "Lauks \"firm_name\" nedrīkst pārsniegt 200 rakstzīmes."},
      {{{"firm_logo", "https://example.com/logo.png"}}, "Logotipam jābūt PNG vai SVG attēlam (data: URL ar base64)."},
      // A valid key beside a refused one is not stored either.
      {{{"firm_name", "SIA Otrā"}, {"firm_iban", "LV00BANK0000435195001"}}, "IBAN kontrolcipari nav pareizi."},
  };
  // The expected field is read from the body as its last key. For the two-key row this relies on
  // Json keeping the order of insertion: sorted by name, firm_name would come last and the wrong
  // field would be expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump_api(c.body));
    Response answer = service_.put("/api/firm", c.body);
    EXPECT_EQ(answer.status, 400);
    // The refused key is the body's last (the two-key row refuses its IBAN).
    EXPECT_EQ(answer.json(), Json({{"error", c.message}, {"field", std::prev(c.body.end()).key()}}));
  }
  // Still the first name after nine refusals, including the one that carried a valid new name
  // beside a bad IBAN.
  EXPECT_EQ(service_.get("/api/firm").json()["firm_name"], "SIA Pirmā");
  // Sent as raw text: valid JSON, but an array, which has no keys to read.
  EXPECT_EQ(service_.request("PUT", "/api/firm", "[1]").status, 400) << "a body that is no object";
}

TEST(FirmLogo, PngAndSvgImages) {
  // The parts are the 8-byte signature, a 21-byte header chunk without its checksum, four filler
  // bytes in the checksum's place, and the 12-byte end chunk. The lengths are passed explicitly
  // because the first zero byte would otherwise end the string.
  const std::string png_bytes = "\x89PNG\r\n\x1A\n" +
                                std::string("\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 21) +
                                std::string(4, 'c') + std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
  // The zeros alone fill the limit, so the signature and the 30 bytes added in the table take it
  // 38 bytes over. Its content is no proper PNG either, so the expected message also shows that
  // size is judged before structure.
  const std::string too_large = "\x89PNG\r\n\x1A\n" + std::string(rules::logo::MAX_LOGO_BYTES, '\0');
  const std::string plain_svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/></svg>)";
  // Both texts start with the "! " that logo_outcome puts before a refusal.
  constexpr const char* NOT_IMAGE = "! Logotipam jābūt PNG vai SVG attēlam (data: URL ar base64).";
  constexpr const char* BAD_PNG = "! Logotipa PNG fails nav korekts.";

  struct Case {
    std::string label;
    std::string data_url;
    std::optional<std::string> expected;  // nullopt: stored as given
  };
  // Cutting at 33 bytes keeps signature, header and checksum and drops exactly the end chunk.
  // Capitals in the media type are accepted but stored in small letters. The URL-safe row swaps
  // the first character for "-", which the standard alphabet lacks. A label that disagrees with
  // the content is judged by the label, so SVG text sent as PNG is a bad PNG.
  const std::vector<Case> cases = {
      {"a PNG as editors write it", PNG_DATA_URL, std::nullopt},
      {"a PNG of the least parts", "data:image/png;base64," + base64(png_bytes), std::nullopt},
      {"media type in capitals", "DATA:IMAGE/PNG;BASE64," + base64(png_bytes),
       "data:image/png;base64," + base64(png_bytes)},
      {"no logo", "  ", ""},
      {"a PNG without its end", "data:image/png;base64," + base64(png_bytes.substr(0, 33)), BAD_PNG},
      {"a PNG label on SVG text", "data:image/png;base64," + base64(plain_svg), BAD_PNG},
      {"above the size limit", "data:image/png;base64," + base64(too_large + std::string(30, 'x')),
       "! Logotips nedrīkst pārsniegt 256 KiB."},
      {"a GIF", "data:image/gif;base64,R0lGODlhAQABAAAAACw=", NOT_IMAGE},
      {"not Base64", "data:image/png;base64,@@@@", NOT_IMAGE},
      {"URL-safe Base64", "data:image/png;base64," + base64(png_bytes).replace(0, 1, "-"), NOT_IMAGE},
      {"a link", "https://example.com/logo.svg", NOT_IMAGE},
      {"an SVG", svg_url(plain_svg), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A row without an expected text demands that the logo comes back exactly as it went in.
    EXPECT_EQ(logo_outcome(c.data_url), c.expected.value_or(c.data_url));
  }
}

TEST(FirmLogo, SvgThatCouldRunOrFetchIsRefused) {
  constexpr const char* EXTERNAL = "! Logotipa SVG failā nav atļautas atsauces ārpus faila.";
  constexpr const char* MALFORMED = "! Logotipa SVG fails nav korekts XML.";
  constexpr const char* PROLOG = "! Logotipa SVG failā nav atļautas DOCTYPE deklarācijas un apstrādes instrukcijas.";
  // Declares the xlink prefix, so that the rows with xlink:href are well-formed and get refused
  // for where they point, not for an unknown prefix.
  const std::string open = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)";
  struct Case {
    std::string label;
    std::string svg;
    std::string refusal;  // "": accepted
  };
  // The accepted row shows what must keep working: an XML declaration, a comment, CDATA styles and
  // references to ids inside the file. The spelt-out rows hide a letter, &#106; being j, &#117;
  // being u and \72 being r in CSS, so the check has to look at the decoded text. An @import is
  // refused even when it points inside, and an image even when it is embedded as data.
  const std::vector<Case> cases = {
      {"shapes, gradients, styles and inner links",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- logo -->\n" + open +
           "<defs><linearGradient id=\"g\"><stop offset=\"0\"/></linearGradient></defs>"
           "<style><![CDATA[.a{fill:url(#g)}]]></style><g id=\"a\"><path d=\"M0 0L5 5\" fill=\"url('#g')\"/></g>"
           "<use xlink:href=\"#a\"/><text x=\"1\">SIA &amp; Ko</text></svg>",
       ""},
      {"another root", "<html><svg/></html>", "! Logotipa SVG faila saknes elementam jābūt <svg>."},
      {"a script", open + "<script>alert(1)</script></svg>", "! Logotipa SVG failā nav atļauts elements <script>."},
      {"a script with a prefix", open + "<svg:script/></svg>",
       "! Logotipa SVG failā nav atļauts elements <svg:script>."},
      {"an embedded page", open + "<foreignObject/></svg>",
       "! Logotipa SVG failā nav atļauts elements <foreignObject>."},
      {"an animation", open + "<set attributeName=\"href\" to=\"javascript:alert(1)\"/></svg>",
       "! Logotipa SVG failā nav atļauts elements <set>."},
      {"an event attribute", open + "<rect onclick=\"alert(1)\"/></svg>",
       "! Logotipa SVG failā nav atļauti notikumu atribūti (onclick)."},
      {"an event attribute on the root", "<svg ONLOAD='x'/>",
       "! Logotipa SVG failā nav atļauti notikumu atribūti (ONLOAD)."},
      {"a link out", open + "<a href=\"https://example.com\"><rect/></a></svg>", EXTERNAL},
      {"an outside image", open + "<image xlink:href=\"http://example.com/a.png\"/></svg>", EXTERNAL},
      {"an embedded image", open + "<image href=\"data:image/svg+xml;base64,PHN2Zy8+\"/></svg>", EXTERNAL},
      {"a script link spelt with references", open + "<a href=\"&#106;avascript:alert(1)\"/></svg>", EXTERNAL},
      {"an outside fill", open + "<rect fill=\"url(http://example.com/p.svg#p)\"/></svg>", EXTERNAL},
      {"an outside fill in a style", open + "<rect style=\"fill: url( 'x.svg#p' )\"/></svg>", EXTERNAL},
      {"a style sheet import", open + "<style>@import url(#x);</style></svg>", EXTERNAL},
      {"a url spelt with a CSS escape", open + "<style>.a{fill:u\\72l(x.svg)}</style></svg>", EXTERNAL},
      {"a url spelt with a reference in a style", open + "<style>.a{fill:&#117;rl(x.svg)}</style></svg>", EXTERNAL},
      {"a DOCTYPE", "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><svg>&x;</svg>", PROLOG},
      {"a style-sheet instruction", "<?xml-stylesheet href=\"http://example.com/a.css\"?><svg/>", PROLOG},
      {"an undeclared entity", open + "<rect fill=\"&x;\"/></svg>", MALFORMED},
      {"an unclosed element", open + "<g></svg>", MALFORMED},
      {"a second root", "<svg/><svg/>", MALFORMED},
      {"text after the root", "<svg/>x", MALFORMED},
      {"not UTF-8", "<svg>\xFF</svg>", "! Logotipa SVG failam jābūt UTF-8 tekstam."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string url = svg_url(c.svg);
    // An accepted logo is compared with its own URL, so a check that rewrote the SVG on the way
    // would fail here as well.
    EXPECT_EQ(logo_outcome(url), c.refusal.empty() ? url : c.refusal);
  }
}

}  // namespace
}  // namespace korvo
