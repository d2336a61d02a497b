// The rows of the service's own tables and settings keys in an import: each
// passes the reader of its route or the import is refused with 400 naming
// table, row and column, with nothing changed; what passes is stored in the
// reader's form, and the routes read it back without failing. The nine
// tables keep their rules.
#include <gtest/gtest.h>

#include "common_core/core/base64.hpp"
#include "tests/data_safety/safety_fixtures.hpp"

namespace korvo::testing::safety {
namespace {

// A data: URL of the SVG text `svg`, in standard Base64.
std::string svg_logo(const std::string& svg) {
  // The encoder gives the URL-safe alphabet, which differs from the standard one in two
  // characters: they are swapped back here, and the padding is then filled up to a multiple of
  // four.
  std::string encoded = core::base64url_encode(svg);
  for (char& ch : encoded) ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
  // The outer remainder matters when the length is already a multiple of four: 10 characters get 4
  // - 2 = 2 signs, while 12 would get 4 without it and get 0 with it.
  encoded.append((4 - encoded.size() % 4) % 4, '=');
  return "data:image/svg+xml;base64," + encoded;
}

Json setting_row(const std::string& key, const std::string& value) { return {{"key", key}, {"value", value}}; }

// Strokes of `depth` nested arrays around one point.
std::string nested_strokes(int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

// Holds an export of the seeded service that each test edits and imports again. Since the rest of
// the document is the service's own output, an edit is the one thing that can change the answer.
class OwnRowsTest : public SafetyTest {
 protected:
  // The order counts: the base creates the service, the document tables refer to record 7 and
  // objects 1 and 4 of the first seed, and the export must come after both.
  void SetUp() override {
    SafetyTest::SetUp();
    seed_all_tables();
    seed_document_tables();
    document_ = service().get("/api/export").json();
  }
  Response import_json(const Json& document) const {
    return service().request("POST", "/api/import", json::dump_compact(document));
  }

  // GoogleTest builds a new fixture for each test, so edits made to it in one test don't reach
  // another.
  Json document_;
};

TEST_F(OwnRowsTest, RowsThatTheirRoutesRefuseRefuseTheImport) {
  struct Case {
    std::string label;
    std::function<void(Json&)> edit;
    std::string message;
  };
  // Indexes in the edits count from 0 and the messages from 1, so customers[1] is told as "2.".
  // The missing ids are ones the seeds leave out: object 3 lies in the gap between 1 and 4. Of the
  // 100,000 brackets the 257th is refused, hence byte 257. In the last case the signatures of
  // record 7 stay behind too, yet the link in work_customers is the one told.
  const std::vector<Case> cases = {
      {"a personal code that is markup", [](Json& t) { t["customers"][1]["personal_code"] = "<b>abc</b>"; },
       "Tabulas customers 2. ieraksta kolonna \"personal_code\": Personas kodam jābūt 11 cipariem (XXXXXX-XXXXX)."},
      {"a customer name of 1,450 characters", [](Json& t) { t["customers"][0]["name"] = std::string(1450, 'a'); },
       "Tabulas customers 1. ieraksta kolonna \"name\": Lauks \"name\" nedrīkst pārsniegt 200 rakstzīmes."},
      {"an empty customer name", [](Json& t) { t["customers"][1]["name"] = "  "; },
       "Tabulas customers 2. ieraksta kolonna \"name\": Klienta nosaukums ir obligāts."},
      {"an e-mail address of no form", [](Json& t) { t["customers"][0]["email"] = "birojs"; },
       "Tabulas customers 1. ieraksta kolonna \"email\": E-pasta adrese nav pareiza."},
      {"a logo that runs a script",
       [](Json& t) {
         // Appended rows are told as the 6th because the export holds five settings before them;
         // another default setting would shift the number in each of these messages.
         t["settings"].push_back(setting_row(
             "firm_logo", svg_logo("<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"><rect/></svg>")));
       },
       "Tabulas settings 6. ieraksta kolonna \"value\": Logotipa SVG failā nav atļauti notikumu atribūti (onload)."},
      {"an IBAN with wrong check digits",
       [](Json& t) { t["settings"].push_back(setting_row("firm_iban", "LV00HABA0551000000001")); },
       "Tabulas settings 6. ieraksta kolonna \"value\": IBAN kontrolcipari nav pareizi."},
      {"an unknown setting of 100 kB",
       [](Json& t) {
         // 100 * 1024 is 102,400 bytes, over the limit of 65,536 that the message names.
         t["settings"].push_back(setting_row("newer_version_key", std::string(std::size_t{100} * 1024, 'x')));
       },
       "Tabulas settings 6. ieraksta kolonna \"value\": nezināma iestatījuma vērtība ir garāka par 65536 baitiem."},
      {"an unknown setting's name of 300 bytes",
       [](Json& t) { t["settings"].push_back(setting_row(std::string(300, 'k'), "x")); },
       "Tabulas settings 6. ieraksta kolonna \"key\": iestatījuma nosaukums ir garāks par 200 baitiem."},
      {"strokes nested 100,000 deep", [](Json& t) { t["signatures"][0]["strokes"] = nested_strokes(100000); },
       "Tabulas signatures 1. ieraksta kolonna \"strokes\": Paraksta attēls nav korekts: svītras nav derīgs JSON: "
       "pārāk dziļa masīvu un objektu ligzdošana (257. baits)."},
      {"a pad 10^12 wide", [](Json& t) { t["signatures"][1]["width"] = 1000000000000; },
       "Tabulas signatures 2. ieraksta kolonna \"width\": Paraksta attēls nav korekts: laukuma platumam un "
       "augstumam jābūt veseliem skaitļiem no 1 līdz 4000."},
      {"strokes that are no strokes", [](Json& t) { t["signatures"][0]["strokes"] = "[1, 2]"; },
       "Tabulas signatures 1. ieraksta kolonna \"strokes\": Paraksta attēls nav korekts: katrai svītrai jābūt "
       "punktu sarakstam."},
      {"an unknown role", [](Json& t) { t["signatures"][1]["role"] = "boss"; },
       "Tabulas signatures 2. ieraksta kolonna \"role\": Paraksta lomai jābūt customer, worker vai firm."},
      {"a signature for a missing record", [](Json& t) { t["signatures"][0]["work_id"] = 99; },
       "Tabulas signatures 1. ieraksta kolonna \"work_id\": Darbs nav atrasts."},
      {"a record linked to a missing customer", [](Json& t) { t["work_customers"][0]["customer_id"] = 42; },
       "Tabulas work_customers 1. ieraksta kolonna \"customer_id\": Klients nav atrasts."},
      {"a customer linked to a missing object", [](Json& t) { t["customer_objects"][2]["object_id"] = 3; },
       "Tabulas customer_objects 3. ieraksta kolonna \"object_id\": Objekts nav atrasts."},
      {"a link to a record the document does not hold",
       [](Json& t) { t["works"] = Json::array(); },  // the record's links stay in the document
       "Tabulas work_customers 1. ieraksta kolonna \"work_id\": Darbs nav atrasts."},
  };
  // Read once for all cases: a refused import changes nothing, so each case starts from these same
  // rows.
  Json before = every_row();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh copy for each case, otherwise the fault of an earlier case would still be in the
    // document and could be the one told.
    Json changed = document_;
    c.edit(changed["tables"]);
    Response answer = import_json(changed);
    EXPECT_EQ(answer.status, 400) << answer.body;
    // An answer without an "error" key gives an empty text, which fails the check below with the
    // case's label.
    std::string message = answer.json().value("error", "");
    // Only the beginning is compared, so a message may go on after the expected words.
    EXPECT_TRUE(message.starts_with(c.message)) << message;
    EXPECT_EQ(every_row(), before);
  }
}

TEST_F(OwnRowsTest, WhatPassesIsStoredInTheReadersFormAndReadsBack) {
  // A reference, so the edits below go straight into the document that is imported.
  Json& tables = document_["tables"];
  // The blanks go and the eleven digits are joined as six, a hyphen and five: 010190-12345.
  tables["customers"][1]["personal_code"] = " 010190 12345 ";
  tables["customers"][0]["name"] = "  SIA \"Bērziņš\"  ";
  tables["settings"].push_back(setting_row("firm_vat_number", "lv 4000 3123456"));
  // The check digits have to be right even in this loose spelling, as a wrong pair refuses the
  // import in the test above.
  tables["settings"].push_back(setting_row("firm_iban", "lv80 bank 0000 4351 9500 1"));
  tables["settings"].push_back(setting_row("newer_version_key", "kept as it is"));
  // The nine tables' rules: a key the service reads takes any value.
  for (auto& row : tables["settings"]) {
    // The same 102,400 bytes that refuse an unknown setting pass here, because the service knows
    // this key.
    if (row["key"] == "profile_name") row["value"] = std::string(std::size_t{100} * 1024, 'p');
  }
  // The seeded pad of this signature is 300 by 100: 1.04 is rounded to 1, 5000 is brought back to
  // the width 300, and -3 to 0.
  tables["signatures"][0]["strokes"] = "[[[1.04, 2], [5000, -3]]]";
  tables["signatures"][0]["role"] = " customer ";

  Response answer = import_json(document_);
  // Stops the test here on a refusal, since everything below reads what this import stored.
  ASSERT_EQ(answer.status, 200) << answer.body;
  // Read from the tables and not through a route, so the checks see the stored form itself.
  Json rows = document_rows();
  EXPECT_EQ(rows["customers"][1]["personal_code"], "010190-12345");
  EXPECT_EQ(rows["customers"][0]["name"], "SIA \"Bērziņš\"");
  EXPECT_EQ(rows["signatures"][0]["strokes"], "[[[1,2],[300,0]]]") << "within the pad, to a tenth";
  EXPECT_EQ(rows["signatures"][0]["role"], "customer");
  Json firm = service().get("/api/firm").json();
  EXPECT_EQ(firm["firm_vat_number"], "LV40003123456");
  EXPECT_EQ(firm["firm_iban"], "LV80BANK0000435195001");
  Json settings = service().get("/api/bootstrap?works=none").json()["settings"];
  EXPECT_EQ(settings["newer_version_key"], "kept as it is");
  EXPECT_EQ(settings["profile_name"].get<std::string>().size(), 100u * 1024);

  // Every route over the imported rows answers.
  for (const std::string target : {"/api/works/7/signatures", "/api/works/7/signatures/3/svg",
                                   "/api/works/7/signatures/4/svg", "/api/works/7/customer", "/api/customers/2",
                                   "/api/customers/5?reveal=1", "/api/customers", "/api/objects/4/customer"}) {
    // The ids come from the seeds. Signature 3 is the one whose strokes were rewritten, and
    // customer 5 the one whose personal code was.
    Response read = service().get(target);
    EXPECT_EQ(read.status, 200) << target << ": " << read.body;
  }
}

}  // namespace
}  // namespace korvo::testing::safety
