// The work-record routes over a real server: create, change, list, search
// and delete, with numbering, rates, stored values, use counts, refusals,
// concurrent creates and the live calculation.
#include "korvo/server/api/works/works_api.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "common_core/core/work_record_reader.hpp"
#include "korvo/server/api/works/work_columns.hpp"
#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/settings.hpp"
#include "tests/support/test_service.hpp"

namespace {

using korvo::json::Json;
using korvo::testing::Response;
using korvo::testing::TestService;
namespace store = korvo::store;

// A valid record request; tests change what they look at.
Json record(const std::string& date = "2025-03-05") {
  // The base case that tests bend: one worker and one service line of 2 × 10, so the services come
  // to 20.00, with no machinery, expenses or notes. A test that changes one member can put a
  // refusal down to that member.
  return Json{
      {"address", "Rīga, Brīvības iela 1"},
      {"date", date},
      {"workers", Json::array({"Anna"})},
      {"items", Json::array({Json{
                    {"code", "EL.1"}, {"name", "Kabeļa izbūve"}, {"unit", "m"}, {"quantity", 2}, {"unit_price", 10}}})},
  };
}

// Reads the test database directly on a connection of its own, so that stored rows can be checked
// without going through the routes under test.
std::vector<store::Row> rows(const std::string& sql, const store::Params& params = {}) {
  return store::with_block(korvo::testing::test_db(),
                           [&](store::ClosingConnection& c) { return c.query(sql, params); });
}

// Gives the first row only, and a null Json when nothing matches. Queries passed here should
// therefore select one row or an aggregate.
Json one(const std::string& sql, const store::Params& params = {}) {
  auto found = rows(sql, params);
  return found.empty() ? Json() : found.front();
}

// Changes the database behind the service's back, to set up states the routes would not produce:
// other installations' IDs, old timestamps, wrong use counts.
void run_sql(const std::string& sql, const store::Params& params = {}) {
  store::with_block(korvo::testing::test_db(), [&](store::ClosingConnection& c) { c.execute(sql, params); });
}

void set_setting(const std::string& key, const std::string& value) {
  store::with_block(korvo::testing::test_db(), [&](store::ClosingConnection& c) { store::set_setting(c, key, value); });
}

// Read from the settings instead of being written into the expected IDs, so the tests hold
// whatever code the prepared database carries.
std::string installation_code() {
  return store::with_block(korvo::testing::test_db(),
                           [](store::ClosingConnection& c) { return store::setting(c, "installation_code"); });
}

std::int64_t count_works() { return one("SELECT COUNT(*) AS n FROM works")["n"].get<std::int64_t>(); }

// A catalog entry with a use count of `use_count`; returns its id.
std::int64_t catalog_entry(const std::string& code, std::int64_t use_count = 0, int active = 1) {
  // Several entries may be made in one test, and they share this one group. OR IGNORE lets the
  // later calls pass over the group that is already there.
  run_sql(
      "INSERT OR IGNORE INTO catalog_groups(name, prefix, created_at, updated_at) VALUES('Elektrība', 'EL', 'x', 'x')");
  // The group is looked up by its prefix, so the statement above has to run first.
  run_sql(
      "INSERT INTO catalog(code, group_id, group_name, name, unit, price, active, use_count, created_at, updated_at) "
      "VALUES(?, (SELECT id FROM catalog_groups WHERE prefix = 'EL'), 'Elektrība', 'Darbs', 'gab', 10, ?, ?, 'x', 'x')",
      {code, active, use_count});
  // The id is found again by code, so calls within one test need different codes to get the right
  // entry back.
  return one("SELECT id FROM catalog WHERE code = ?", {code})["id"].get<std::int64_t>();
}

std::int64_t use_count(std::int64_t catalog_id) {
  return one("SELECT use_count FROM catalog WHERE id = ?", {catalog_id})["use_count"].get<std::int64_t>();
}

// The link to the catalog is catalog_id. The code stays "EL.1" whichever entry is meant, so use
// counts that come out right were counted by id and not by code.
Json catalog_item(std::int64_t catalog_id) {
  return Json{{"catalog_id", catalog_id}, {"code", "EL.1"}, {"name", "Darbs"}, {"unit", "gab"}, {"quantity", 1},
              {"unit_price", 10}};
}

class WorksApi : public ::testing::Test {
 protected:
  // Returns the answer unchecked, for tests that expect a refusal or look at the status
  // themselves. It touches no state of the fixture but the service, and the concurrent tests call
  // it from many threads.
  Response create(const Json& body) const { return service.post("/api/works", body); }
  // Uses EXPECT and not ASSERT, because ASSERT returns without a value and so works in void
  // functions only. After a failed create the result is an empty string, and the test goes on.
  std::string created_id(const Json& body) const {
    auto response = create(body);
    EXPECT_EQ(response.status, 201) << response.body;
    return response.json().value("document_id", "");
  }
  // The row id, which the change and delete routes take in their path, as opposed to the document
  // ID. A failed create gives 0.
  std::int64_t created_row(const Json& body) const {
    auto response = create(body);
    EXPECT_EQ(response.status, 201) << response.body;
    return response.json().value("id", std::int64_t{0});
  }
  Json listing(const std::string& target = "/api/works") const {
    auto response = service.get(target);
    EXPECT_EQ(response.status, 200) << response.body;
    return response.json();
  }

  // GoogleTest builds a new fixture for each test, so each test has its own service. The tests
  // count on starting with no records: they expect row id 1 and number 00001.
  TestService service;
};

// Follows one record with all its optional parts from the request through the answer to the
// listing. The dumped texts pin key order and number format as well as values.
TEST_F(WorksApi, CreateStoresTheRequestValuesAndTheCalculation) {
  // The date goes in as DD.MM.YYYY and has to come back as 2025-03-05. Its year also supplies the
  // 2025 in the document ID.
  Json body = record("05.03.2025");
  // The trailing blank is a no-break space, so trimming has to know more than ASCII blanks.
  body["address"] = "  Rīga, Brīvības iela 1 \u00a0";
  // The lines give 2.5 × 12.34 = 30.85 and 3 × 7.5 = 22.50, together 53.35. Only the first is
  // machinery: 6 % of 30.85 is 1.851, answered as 1.86, so parts are rounded up to the cent.
  body["items"] = Json::array({Json{{"code", "EL.1"},
                                    {"name", " Kabelis "},
                                    {"unit", "m"},
                                    {"quantity", "2.5"},
                                    {"unit_price", 12.34},
                                    {"mechanism", true}},
                               Json{{"code", "SA.2"},
                                    {"name", "Santehnika"},
                                    {"unit", "gab"},
                                    {"quantity", 3},
                                    {"unit_price", 7.5},
                                    {"mechanism", 0}}});
  body["expenses"] = Json::array({Json{{"description", "  Materiāli "}, {"amount", 10.005}}});
  // The coefficient adds its part above 1 to services and machinery: 0.2 × (53.35 + 1.86) =
  // 11.042, answered as 11.05. With expenses of 10.01 and transport of 15.00 the subtotal is
  // 91.27. VAT at 21 % is 19.1667, answered as 19.17, which makes 110.44.
  body["work_coefficient"] = 1.2;
  body["transport_price"] = 15;
  body["notes"] = "  piezīmes paliek kā sūtītas ";

  auto response = create(body);
  ASSERT_EQ(response.status, 201) << response.body;
  Json answer = response.json();
  std::string document_id = "KV-" + installation_code() + "-2025-00001";
  // Compared as text, so that the order of the keys and forms such as 15.0 instead of 15 are
  // checked too.
  EXPECT_EQ(korvo::json::dump_api(answer),
            "{\"ok\": true, \"id\": 1, \"document_id\": \"" + document_id +
                "\", \"calculation\": {\"service_base\": 53.35, \"expense_total\": 10.01, \"mechanism_amount\": "
                "1.86, \"work_coefficient_amount\": 11.05, \"transport_amount\": 15.0, \"subtotal\": 91.27, "
                "\"vat_amount\": 19.17, \"total\": 110.44}}");

  Json work = listing().at(0);
  // The keys are collected in the order the listing gives them. A column added, dropped or moved
  // fails here.
  std::vector<std::string> keys;
  for (const auto& [key, value] : work.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                            "document_id",
                                            "revision",
                                            "work_date",
                                            "address",
                                            "notes",
                                            "work_coefficient",
                                            "transport_coefficient",
                                            "transport_price",
                                            "created_at",
                                            "updated_at",
                                            "vat_rate",
                                            "mechanism_rate",
                                            "service_base",
                                            "expense_total",
                                            "mechanism_amount",
                                            "work_coefficient_amount",
                                            "transport_amount",
                                            "subtotal",
                                            "vat_amount",
                                            "total",
                                            "workers",
                                            "items",
                                            "expenses"}));
  EXPECT_EQ(work["document_id"], document_id);
  EXPECT_EQ(work["revision"], 1);
  EXPECT_EQ(work["work_date"], "2025-03-05");
  EXPECT_EQ(work["address"], "Rīga, Brīvības iela 1");
  EXPECT_EQ(work["notes"], "  piezīmes paliek kā sūtītas ");
  // A new record has one time for both; they part at the first change.
  EXPECT_EQ(work["created_at"], work["updated_at"]);
  // Dumped before comparing, because the text also shows that a whole number keeps its decimal
  // point.
  EXPECT_EQ(korvo::json::dump_api(work["vat_rate"]), "21.0");
  EXPECT_EQ(korvo::json::dump_api(work["transport_coefficient"]), "1.0");
  EXPECT_EQ(work["total"], 110.44);
  // The item name keeps its outer blanks, while the address above and the expense description
  // below lose theirs. The true that was sent as machinery flag is stored as 1.
  EXPECT_EQ(korvo::json::dump_api(work["items"][0]),
            "{\"id\": 1, \"work_id\": 1, \"catalog_id\": null, \"code\": \"EL.1\", \"name\": \" Kabelis \", "
            "\"unit\": \"m\", \"quantity\": 2.5, \"unit_price\": 12.34, \"mechanism\": 1}");
  EXPECT_EQ(work["items"][1]["mechanism"], 0);
  // The stored amount is the one sent, not the 10.01 the calculation counted.
  EXPECT_EQ(korvo::json::dump_api(work["expenses"]),
            "[{\"id\": 1, \"work_id\": 1, \"description\": \"Materiāli\", \"amount\": 10.005}]");
}

// A value may be read one way for the calculation and stored another way. Both sides are checked
// here: first the amounts in the answer, then the numbers in the listing.
TEST_F(WorksApi, StoredNumbersAreTheValuesSentNotTheValuesUsed) {
  Json body = record();
  body["work_coefficient"] = 0;           // the calculation uses 1
  body["transport_coefficient"] = false;  // the calculation uses 1, 0.0 is stored
  body["transport_price"] = 2;
  // Text is accepted as a number with outer blanks and an exponent, giving 1.5. The next line adds
  // digit grouping with an underscore, giving 1000.
  body["items"][0]["quantity"] = " 1.5e0 ";
  body["items"][0]["unit_price"] = "1_000";
  // Notes sent as a number are kept as its text, "42". Arrays and null are refused, as the refusal
  // cases show.
  body["notes"] = 42;
  auto response = create(body);
  ASSERT_EQ(response.status, 201) << response.body;
  // 1.5 × 1000 = 1500. The coefficient of 0 counts as 1 and so adds nothing, and the transport
  // price of 2 is multiplied by 1 although 0.0 is stored.
  EXPECT_EQ(response.json()["calculation"]["service_base"], 1500.0);
  EXPECT_EQ(response.json()["calculation"]["work_coefficient_amount"], 0.0);
  EXPECT_EQ(response.json()["calculation"]["transport_amount"], 2.0);

  Json work = listing().at(0);
  EXPECT_EQ(korvo::json::dump_api(work["work_coefficient"]), "0.0");
  EXPECT_EQ(korvo::json::dump_api(work["transport_coefficient"]), "0.0");
  EXPECT_EQ(work["items"][0]["quantity"], 1.5);
  EXPECT_EQ(work["items"][0]["unit_price"], 1000.0);
  EXPECT_EQ(work["notes"], "42");
}

// Each case spoils a valid record, sends it and then looks at the database. A refusal has to leave
// no record, no child rows and no raised use count, however far the create had come.
TEST_F(WorksApi, RefusalsAnswerTheirMessageAndStoreNothing) {
  const std::string required = "Jānorāda adrese, datums, vismaz viens darbinieks un viens darbs.";
  // Comes with status 409, not 400. In the cases below it answers a null in the notes or in an
  // item name.
  const std::string integrity = "Datus neizdevās saglabāt datubāzes integritātes pārbaudes dēļ.";
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    int status;
    std::string error;  // empty: any message
  };
  // Status 400 stands for a value refused on reading, 409 for a null the database will not take or
  // a catalog entry that does not exist. Entry 0 is treated like the unknown entry 999 and not as
  // "no entry".
  const std::vector<Case> cases = {
      {"address of 81 before missing fields",
       [](Json& b) {
         // 80 letters and one two-byte letter make 81 code points. The workers are emptied as
         // well, so the case also fixes the order of the checks: the length is reported before the
         // missing fields.
         b["address"] = std::string(80, 'x') + "ā";
         b["workers"] = Json::array();
       },
       400, "Adrese nedrīkst pārsniegt 80 rakstzīmes."},
      {"blank address", [](Json& b) { b["address"] = " \t "; }, 400, required},
      {"blank date", [](Json& b) { b["date"] = "   "; }, 400, required},
      {"workers empty after cleaning",
       [](Json& b) {
         // The list is not empty as sent, but blanks and null are cleaned away, so the check for
         // at least one worker has to come after the cleaning.
         b["workers"] = Json::array({"", "  ", nullptr});
       },
       400, required},
      {"no items", [](Json& b) { b.erase("items"); }, 400, required},
      {"bad date", [](Json& b) { b["date"] = "31.04.2025"; }, 400,
       "Darba datumam jābūt YYYY-MM-DD vai DD.MM.YYYY formātā."},
      {"address not text", [](Json& b) { b["address"] = 5; }, 400, ""},
      {"item without code", [](Json& b) { b["items"][0].erase("code"); }, 400, "Darba ierakstam #1 trūkst koda."},
      {"quantity with a comma", [](Json& b) { b["items"][0]["quantity"] = "1,5"; }, 400, ""},
      {"amount with a euro sign",
       [](Json& b) {
         b["expenses"] = Json::array({Json{{"description", "x"}, {"amount", "5€"}}});
       },
       400, ""},
      {"expense amount 10,005 as text",
       [](Json& b) {
         // The calculate route accepts this same text and counts 10.01. A create refuses it,
         // because storing reads numbers more strictly than the calculation does.
         b["expenses"] = Json::array({Json{{"description", "x"}, {"amount", "10,005"}}});
       },
       400, ""},
      {"NaN quantity", [](Json& b) { b["items"][0]["quantity"] = "NaN"; }, 400, "Nederīga skaitliska daudzums 1."},
      {"transport coefficient beyond a double", [](Json& b) { b["transport_coefficient"] = "1e400"; }, 400, ""},
      {"null coefficient", [](Json& b) { b["work_coefficient"] = nullptr; }, 400, ""},
      {"item in array form",
       [](Json& b) {
         // The positional form of an item works for the calculate route but not for a record that
         // is to be stored.
         b["items"] = Json::array({Json::array({"EL.1", 1, 2, 0})});
       },
       400, ""},
      {"expense in array form",
       [](Json& b) {
         b["expenses"] = Json::array({Json::array({"x", 1})});
       },
       400, ""},
      {"notes as array", [](Json& b) { b["notes"] = Json::array({"x"}); }, 400, ""},
      {"body not an object", [](Json& b) { b = Json::array({1}); }, 400, ""},
      {"notes null", [](Json& b) { b["notes"] = nullptr; }, 409, integrity},
      {"item name null", [](Json& b) { b["items"][0]["name"] = nullptr; }, 409, integrity},
      {"catalog entry 0", [](Json& b) { b["items"][0]["catalog_id"] = 0; }, 409,
       "Saistītais kataloga ieraksts vairs nav pieejams. Atjauno lapu un izvēlies pakalpojumu vēlreiz."},
      {"unknown catalog entry", [](Json& b) { b["items"][0]["catalog_id"] = 999; }, 409,
       "Saistītais kataloga ieraksts vairs nav pieejams. Atjauno lapu un izvēlies pakalpojumu vēlreiz."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Json body = record();
    // Linked to a real entry before the change runs, so that a count raised ahead of a late
    // refusal would show in the sum below. The case name makes each code different. Cases about
    // the link or the item list overwrite this afterwards.
    body["items"][0]["catalog_id"] = catalog_entry(std::string("EL.") + test.name);
    test.change(body);
    auto response = create(body);
    EXPECT_EQ(response.status, test.status) << response.body;
    EXPECT_TRUE(response.json().contains("error")) << response.body;
    // Cases without a text still need an "error" member; only its wording is left open.
    if (!test.error.empty()) {
      EXPECT_EQ(response.json().value("error", ""), test.error);
    }
    // Checked within the loop, so that a record stored by mistake is reported under the case that
    // caused it.
    EXPECT_EQ(count_works(), 0);
    EXPECT_EQ(one("SELECT SUM(use_count) AS n FROM catalog")["n"], 0);
  }
  // Child rows could be left behind without their record, which the count of works would not show.
  EXPECT_TRUE(rows("SELECT * FROM work_workers").empty());
  EXPECT_TRUE(rows("SELECT * FROM work_items").empty());
}

// A refusal of one of a record's values is found in the table of refusals
// the page reads, by its whole text, with the field it is about.
TEST_F(WorksApi, RefusalsOfAValueStandInTheRefusalTableWithTheirField) {
  // Fetched once, since the table does not depend on the record. Each message below is matched
  // against all its entries.
  Response table = service.get("/api/refusals");
  ASSERT_EQ(table.status, 200);
  const Json refusals = table.json()["refusals"];
  // A table text as a pattern: "{n}" an entry's number, "{detail}" the rest.
  auto pattern_of = [](const std::string& text) {
    // Turns a text such as "#{n} x." into the pattern "#([0-9]+) x\.", so that real messages can
    // be matched against it.
    std::string pattern;
    // The loop has no step of its own, because a placeholder takes 3 or 8 characters and other
    // text goes one byte at a time.
    for (std::size_t i = 0; i < text.size();) {
      if (text.compare(i, 3, "{n}") == 0) {
        // The only capture group in the pattern, so that match[1] is the number. The pattern for
        // "{detail}" has no parentheses and leaves this numbering alone.
        pattern += "([0-9]+)";
        i += 3;
      } else if (text.compare(i, 8, "{detail}") == 0) {
        pattern += ".+";
        i += 8;
      } else {
        // Full stops, brackets and the like in a message stand for themselves. Unescaped, a full
        // stop would match any character and could let a wrong entry fit.
        if (std::string_view("\\^$.|?*+()[]{}").find(text[i]) != std::string_view::npos) pattern += '\\';
        pattern += text[i++];
      }
    }
    return std::regex(pattern);
  };
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string field;  // "items/2/quantity": member, entry number, part
  };
  // Copies the valid first item, so that the case can spoil the second one. The expected 2 then
  // proves that entries are numbered from 1 and that the number is not fixed.
  auto second_item = [](Json& b) { b["items"].push_back(b["items"][0]); };
  // Some members are spoiled in two ways, such as a quantity of "x" and of "1_0,". Both refusals
  // have to lead to the same field, even where their messages differ.
  const std::vector<Case> cases = {
      {"address of 81", [](Json& b) { b["address"] = std::string(81, 'x'); }, "address"},
      {"address not text", [](Json& b) { b["address"] = 5; }, "address"},
      {"bad date", [](Json& b) { b["date"] = "31.04.2025"; }, "date"},
      {"workers not a list", [](Json& b) { b["workers"] = "Anna"; }, "workers"},
      {"second quantity",
       [&](Json& b) {
         second_item(b);
         b["items"][1]["quantity"] = "x";
       },
       "items/2/quantity"},
      {"price", [](Json& b) { b["items"][0]["unit_price"] = "x"; }, "items/1/unit_price"},
      {"code",
       [&](Json& b) {
         second_item(b);
         b["items"][1]["code"] = " ";
       },
       "items/2/code"},
      {"item shape", [](Json& b) { b["items"] = Json::array({1}); }, "items/1/shape"},
      {"positional item",
       [](Json& b) {
         b["items"] = Json::array({Json::array({"A", 1, 1, 0})});
       },
       "items/1/shape"},
      {"stored quantity", [](Json& b) { b["items"][0]["quantity"] = "1_0,"; }, "items/1/quantity"},
      {"stored name", [](Json& b) { b["items"][0]["name"] = Json::array(); }, "items/1/name"},
      {"expense shape", [](Json& b) { b["expenses"] = Json::array({1}); }, "expenses/1/shape"},
      {"expense description",
       [](Json& b) {
         // The amount is left out, which is allowed, so the description is the only thing to
         // refuse. The amount case below leaves out the description in the same way.
         b["expenses"] = Json::array({Json{{"description", 5}}});
       },
       "expenses/1/description"},
      {"expense amount",
       [](Json& b) {
         b["expenses"] = Json::array({Json{{"amount", "1_0,"}}});
       },
       "expenses/1/amount"},
      {"notes", [](Json& b) { b["notes"] = Json::array({"x"}); }, "notes"},
      {"transport price", [](Json& b) { b["transport_price"] = "1_0,"; }, "transport_price"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json body = record();
    c.change(body);
    Response refused = create(body);
    ASSERT_EQ(refused.status, 400) << refused.body;
    std::string message = refused.json()["error"];
    std::vector<std::string> found;
    for (const Json& entry : refusals) {
      std::smatch match;
      // The whole message has to fit. A search for a part of it would also accept an entry whose
      // text is merely contained in the message.
      if (!std::regex_match(message, match, pattern_of(entry["text"]))) continue;
      std::string field = entry["field"];
      // For an entry with a part the path is built from three pieces: field "items", captured
      // number 2 and part "quantity" give "items/2/quantity". Other entries name a member of the
      // record itself.
      if (entry.contains("part")) field += "/" + std::string(match[1]) + "/" + entry["part"].get<std::string>();
      found.push_back(field);
    }
    // Exactly one entry has to fit. None means the page cannot place the refusal, and two mean it
    // could mark the wrong field.
    EXPECT_EQ(found, std::vector<std::string>{c.field}) << message;
  }

  // A change from an older revision: "{n}" is the record's revision now.
  Json stale = record();
  // The record created below is at revision 1, so a base of 7 does not agree with it and the
  // change is answered with 409.
  stale["base_revision"] = 7;
  Response conflict = service.put("/api/works/" + std::to_string(created_row(record())), stale);
  ASSERT_EQ(conflict.status, 409);
  std::string message = conflict.json()["error"];
  std::vector<std::string> found;
  for (const Json& entry : refusals) {
    std::smatch match;
    // Takes the field alone, since the number in this message does not point at an entry of a
    // list.
    if (std::regex_match(message, match, pattern_of(entry["text"]))) found.push_back(entry["field"]);
  }
  EXPECT_EQ(found, std::vector<std::string>{"base_revision"}) << message;
}

// The declared column lists are the tables of a prepared database, column
// for column, in its order and with its types.
TEST_F(WorksApi, ColumnListsAreTheTablesOfAPreparedDatabase) {
  // Generic, so that it takes each of the four lists whatever its type. Name and type are joined
  // into one text, and a difference in either shows up in the comparison.
  auto declared = [](const auto& columns) {
    std::vector<std::string> names;
    for (const auto& column : columns) names.push_back(std::string(column.name) + " " + std::string(column.type));
    return names;
  };
  auto schema = [](const std::string& table) {
    std::vector<std::string> names;
    for (const Json& column : rows("PRAGMA table_info(" + table + ")")) {
      names.push_back(column["name"].get<std::string>() + " " + column["type"].get<std::string>());
    }
    return names;
  };
  namespace columns = korvo::api::columns;
  // Vectors are compared, not sets, so a column in another place fails just as a missing one does.
  EXPECT_EQ(declared(columns::works()), schema("works"));
  EXPECT_EQ(declared(columns::work_items()), schema("work_items"));
  EXPECT_EQ(declared(columns::work_expenses()), schema("work_expenses"));
  EXPECT_EQ(declared(columns::work_workers()), schema("work_workers"));
}

TEST_F(WorksApi, AddressOfExactlyEightyCodePointsIsStored) {
  std::string address = std::string(40, 'x');
  for (int i = 0; i < 40; ++i) address += "ē";  // 120 bytes, 80 code points
  Json body = record();
  // With the blank in front and the ideographic space behind, the text has 82 code points. It is
  // accepted only because trimming comes before the length check.
  body["address"] = " " + address + "\u3000";
  auto response = create(body);
  ASSERT_EQ(response.status, 201) << response.body;
  EXPECT_EQ(listing().at(0)["address"], address);
}

// Checks the cleaning function directly first, since a create would refuse an empty result, and
// then the order in which the listing gives stored names.
TEST_F(WorksApi, WorkerNamesAreCleanedAndListedInCodePointOrder) {
  struct Case {
    Json workers;
    std::vector<std::string> cleaned;
  };
  // Runs of blanks, no-break and em spaces included, shrink to one. Names that differ only in case
  // count as one, and the first spelling stays. "Straße" folds to the same text as "STRASSE". The
  // number 7 becomes "7", while empty text, null, false and 0 drop out.
  const std::vector<Case> cases = {
      {Json::array({" Jānis  Bērziņš ", "JĀNIS BĒRZIŅŠ", "", nullptr, "Anna"}), {"Jānis Bērziņš", "Anna"}},
      {Json::array({"Jānis\u00a0\u2003Bērziņš", "jānis bērziņš"}), {"Jānis Bērziņš"}},
      {Json::array({"STRASSE", "Straße", 7, false, 0}), {"STRASSE", "7"}},
      {nullptr, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(korvo::json::dump_api(test.workers));
    EXPECT_EQ(korvo::core::normalize_worker_names(test.workers), test.cleaned);
  }

  Json body = record();
  body["workers"] = Json::array({"anna", "Zane", " Ēriks ", "JĀNIS", "jānis"});
  created_id(body);
  // "jānis" is gone as a repeat of "JĀNIS". Code point order puts capitals before small letters
  // and Ē after all ASCII letters, so this is not the Latvian alphabet.
  EXPECT_EQ(listing().at(0)["workers"], Json::array({"JĀNIS", "Zane", "anna", "Ēriks"}));
}

// The next number is the highest one in use for the code and year plus 1. The steps build on each
// other, so their order matters.
TEST_F(WorksApi, NumberingRunsPerCodeAndYearAndReusesOnlyTheHighestNumber) {
  const std::string code = installation_code();
  auto id_of = [&](const std::string& year, const std::string& number) {
    return "KV-" + code + "-" + year + "-" + number;
  };
  EXPECT_EQ(created_id(record("2025-01-10")), id_of("2025", "00001"));
  EXPECT_EQ(created_id(record("2025-02-10")), id_of("2025", "00002"));
  // Kept as a row id, because the delete route does not take document IDs.
  std::int64_t third = created_row(record("2025-03-10"));
  // Another year starts at 00001 again and does not disturb the 2025 numbers.
  EXPECT_EQ(created_id(record("2024-12-31")), id_of("2024", "00001"));

  // The highest number is given out again after its record is deleted.
  ASSERT_EQ(service.del("/api/works/" + std::to_string(third)).status, 200);
  EXPECT_EQ(created_id(record("2025-04-01")), id_of("2025", "00003"));

  // A lower gap stays a gap.
  auto second = one("SELECT id FROM works WHERE document_id = ?", {id_of("2025", "00002")})["id"];
  ASSERT_EQ(service.del("/api/works/" + std::to_string(second.get<std::int64_t>())).status, 200);
  // 00002 is free now, but 00003 is still the highest, so 00004 follows.
  EXPECT_EQ(created_id(record("2025-04-02")), id_of("2025", "00004"));

  // IDs of other installations do not count; long numbers are written in full.
  run_sql(
      "INSERT INTO works(document_id, work_date, address, created_at, updated_at) VALUES(?, '2025-01-01', 'x', 'x', "
      "'x')",
      {"KV-ZZZZZZ-2025-00090"});
  // Puts 2026 at the last number of five digits. The next create has to grow to 100000 instead of
  // wrapping round or being cut.
  run_sql(
      "INSERT INTO works(document_id, work_date, address, created_at, updated_at) VALUES(?, '2026-01-01', 'x', 'x', "
      "'x')",
      {id_of("2026", "99999")});
  EXPECT_EQ(created_id(record("2025-05-01")), id_of("2025", "00005"));
  EXPECT_EQ(created_id(record("2026-05-01")), id_of("2026", "100000"));
}

// The next number follows the rule for every shape of stored ID, not only
// for the service's own: IDs in other letter case, with further hyphens or
// leading zeros, short or long numbers, and codes with LIKE wildcards.
TEST_F(WorksApi, NumberingCountsEveryStoredIdTheRuleMatches) {
  struct Case {
    std::string code;
    std::vector<std::string> stored;
    std::string next;
  };
  // Numbers are compared by value: as text, "99999" would beat "100000". The part after the last
  // hyphen counts, so "12-70" gives 70 and then 71. Text without digits there gives nothing. The
  // underscore in "C_" matches any character, so the 7 of "CX" counts and 8 follows.
  const Case cases[] = {
      {"C1", {"KV-C1-2025-00003"}, "KV-C1-2025-00004"},
      {"C1", {"KV-C1-2025-00003", "kv-c1-2025-00010"}, "KV-C1-2025-00011"},
      {"C1", {"KV-C1-2025-99999", "KV-C1-2025-100000"}, "KV-C1-2025-100001"},
      {"C1", {"KV-C1-2025-9", "KV-C1-2025-00012"}, "KV-C1-2025-00013"},
      {"C1", {"KV-C1-2025-12-70", "KV-C1-2025-00012"}, "KV-C1-2025-00071"},
      {"C1", {"KV-C1-2025-0000099", "KV-C1-2025-00050"}, "KV-C1-2025-00100"},
      {"C1", {"KV-C1-2025-ABC", "KV-C1-2025-", "KV-C1-2025-00002"}, "KV-C1-2025-00003"},
      {"C1", {"KV-C1-2024-00050", "KV-D1-2025-00060", "KV-C1X-2025-00070"}, "KV-C1-2025-00001"},
      {"C_", {"KV-CX-2025-00007", "KV-C_-2025-00002"}, "KV-C_-2025-00008"},
      {"A-B", {"KV-A-B-2025-00004", "KV-A-2025-00040"}, "KV-A-B-2025-00005"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.next);
    // All cases share one database, so rows of the case before would raise the next number.
    run_sql("DELETE FROM works");
    set_setting("installation_code", row.code);
    for (const auto& id : row.stored) {
      // Written directly, since the routes choose their IDs themselves. The work date is in 2025
      // even for the 2024 ID, which still must not count: the year is taken from the ID and not
      // from the date.
      run_sql(
          "INSERT INTO works(document_id, work_date, address, created_at, updated_at) "
          "VALUES(?, '2025-01-01', 'x', 'x', 'x')",
          {id});
    }
    EXPECT_EQ(created_id(record("2025-06-01")), row.next);
  }
}

// A change replaces the content and reprices it, but keeps the row id, the document ID and the
// creation time. The rate is changed in between to show which one is used.
TEST_F(WorksApi, ChangeKeepsIdentityAndPricesAtTheCurrentSettings) {
  std::int64_t id = created_row(record("2025-12-30"));
  Json before = listing().at(0);
  // Moves both times into the past. Without this a change in the same moment as the create could
  // leave updated_at looking untouched.
  run_sql("UPDATE works SET created_at = '2025-12-30T08:00:00', updated_at = '2025-12-30T08:00:00' WHERE id = ?", {id});

  // The new rate applies to the old record at its next change: 3 × 10 = 30.00, VAT at 22 % is
  // 6.60, total 36.60.
  set_setting("vat_rate", "22");
  Json changed = record("02.01.2026");
  changed["workers"] = Json::array({"Zane"});
  changed["items"][0]["quantity"] = 3;
  auto response = service.put("/api/works/" + std::to_string(id), changed);
  ASSERT_EQ(response.status, 200) << response.body;
  Json answer = response.json();
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["id"], id);
  EXPECT_EQ(answer["document_id"], before["document_id"]);
  EXPECT_EQ(answer["revision"], 2);
  EXPECT_EQ(answer["calculation"]["subtotal"], 30.0);
  EXPECT_EQ(answer["calculation"]["vat_amount"], 6.6);

  Json after = listing().at(0);
  EXPECT_EQ(after["document_id"], before["document_id"]);  // also across the year change
  EXPECT_EQ(after["work_date"], "2026-01-02");
  EXPECT_EQ(after["created_at"], "2025-12-30T08:00:00");
  EXPECT_NE(after["updated_at"], "2025-12-30T08:00:00");
  EXPECT_EQ(after["vat_rate"], 22.0);
  EXPECT_EQ(after["total"], 36.6);
  EXPECT_EQ(after["workers"], Json::array({"Zane"}));
  ASSERT_EQ(after["items"].size(), 1u);
  EXPECT_EQ(after["items"][0]["quantity"], 3.0);

  // With the setting empty, the record's own rate is used.
  set_setting("vat_rate", "");
  // 10 differs both from the 22 used last and from the default of 21, so a VAT of 3.00 on 30.00
  // can only come from the record itself.
  run_sql("UPDATE works SET vat_rate = 10 WHERE id = ?", {id});
  // Sends the same body again without a base_revision. It is accepted although the record has
  // moved on, so the revision check applies when the member is sent.
  response = service.put("/api/works/" + std::to_string(id), changed);
  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(response.json()["revision"], 3);
  EXPECT_EQ(response.json()["calculation"]["vat_amount"], 3.0);
  EXPECT_EQ(listing().at(0)["vat_rate"], 10.0);
}

TEST_F(WorksApi, ChangeOfAMissingRecordAnswersAfterValidation) {
  auto response = service.put("/api/works/77", record());
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.json(), (Json{{"error", "Darbs nav atrasts."}}));

  // The record is missing here too, but the body is checked first, so the answer is 400 and not
  // 404.
  Json invalid = record();
  invalid["address"] = "";
  response = service.put("/api/works/77", invalid);
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.json()["error"], "Jānorāda adrese, datums, vismaz viens darbinieks un viens darbs.");

  // The body is valid, so this 400 is about the id, which does not fit in 64 bits. Reading a
  // record with the same id answers 404 instead.
  response = service.put("/api/works/99999999999999999999", record());
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(count_works(), 0);
}

TEST_F(WorksApi, FailedChangeLeavesTheRecordAsItWas) {
  std::int64_t entry = catalog_entry("EL.7");
  Json body = record();
  body["items"] = Json::array({catalog_item(entry)});
  std::int64_t id = created_row(body);
  Json before = listing().at(0);

  Json bad = body;
  // The bad price sits in the second item, behind one that is in order, so the refusal must also
  // undo anything already done for the first.
  bad["items"].push_back(catalog_item(entry));
  bad["items"][1]["unit_price"] = "7,5";  // accepted by the calculation, refused by the storing
  auto response = service.put("/api/works/" + std::to_string(id), bad);
  EXPECT_EQ(response.status, 400) << response.body;
  // Compares the whole record, so revision, updated_at and the child row ids have to be unchanged
  // as well.
  EXPECT_EQ(listing().at(0), before);
  EXPECT_EQ(use_count(entry), 1);
}

// A use count is the number of stored item lines that point at the entry. Create, change and
// delete each have to keep it so.
TEST_F(WorksApi, UseCountsFollowTheStoredItems) {
  std::int64_t cable = catalog_entry("EL.1");
  std::int64_t paused = catalog_entry("EL.2", 0, 0);
  Json body = record();
  // The same entry twice counts 2, not 1 per record. An inactive entry can still be used and is
  // counted. The last item has no catalog link and touches no count.
  body["items"] = Json::array({catalog_item(cable), catalog_item(cable), catalog_item(paused),
                               Json{{"code", "X.1"}, {"name", "Brīvi ievadīts"}, {"unit", "h"}, {"quantity", 1}}});
  std::int64_t id = created_row(body);
  EXPECT_EQ(use_count(cable), 2);
  EXPECT_EQ(use_count(paused), 1);

  // A change takes off the old lines and adds the new ones: the cable goes 2 − 2 + 1 = 1 and the
  // paused entry 1 − 1 = 0.
  body["items"] = Json::array({catalog_item(cable)});
  ASSERT_EQ(service.put("/api/works/" + std::to_string(id), body).status, 200);
  EXPECT_EQ(use_count(cable), 1);
  EXPECT_EQ(use_count(paused), 0);

  body["items"] = Json::array({catalog_item(cable), catalog_item(cable)});
  ASSERT_EQ(service.put("/api/works/" + std::to_string(id), body).status, 200);
  EXPECT_EQ(use_count(cable), 2);

  // A count that would go below 0 stops there.
  run_sql("UPDATE catalog SET use_count = 1 WHERE id = ?", {cable});
  auto response = service.del("/api/works/" + std::to_string(id));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.json(), (Json{{"ok", true}}));
  EXPECT_EQ(use_count(cable), 0);
  // The child rows go together with their record.
  EXPECT_TRUE(rows("SELECT * FROM work_items").empty());
  EXPECT_TRUE(rows("SELECT * FROM work_workers").empty());
}

TEST_F(WorksApi, DeleteOfAMissingRecordAnswersOk) {
  // Starts at 3, so that a delete which finds no record but still lowers counts would be noticed.
  std::int64_t entry = catalog_entry("EL.1", 3);
  auto response = service.del("/api/works/12345");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.json(), (Json{{"ok", true}}));
  EXPECT_EQ(use_count(entry), 3);
}

TEST_F(WorksApi, ExpensesAreStoredUnlessEmptyAndZero) {
  Json body = record();
  // A blank description with 0 and an empty object are both skipped. A description alone is enough
  // to keep a row, and so is an amount other than 0, negative ones included.
  body["expenses"] = Json::array({Json{{"description", " "}, {"amount", 0}}, Json::object(),
                                  Json{{"description", "Degviela"}, {"amount", 0}}, Json{{"amount", "-3.5"}}});
  created_id(body);
  // The ids run 1, 2 without a gap, so the skipped expenses never became rows. The missing
  // description is stored as empty text, not as null.
  EXPECT_EQ(korvo::json::dump_api(listing().at(0)["expenses"]),
            "[{\"id\": 1, \"work_id\": 1, \"description\": \"Degviela\", \"amount\": 0.0}, "
            "{\"id\": 2, \"work_id\": 1, \"description\": \"\", \"amount\": -3.5}]");
}

// Each search text occurs in one of the two records only, so the answer shows which field was
// searched.
TEST_F(WorksApi, ListingIsNewestFirstAndSearchesTheJoinedFields) {
  Json first = record("2025-03-05");
  first["address"] = "Rīga, Ādažu iela 4";
  first["notes"] = "Zvanīt pirms";
  Json second = record("2025-04-01");
  second["address"] = "Jelgava";
  second["workers"] = Json::array({"Pēteris Ozols"});
  second["items"][0]["name"] = "Skapja MONTĀŽA";
  second["expenses"] = Json::array({Json{{"description", "Stāvvieta"}, {"amount", 2}}});
  created_id(first);
  std::string second_id = created_id(second);

  auto documents = [&](const std::string& target) {
    std::vector<std::string> ids;
    for (const auto& work : listing(target)) ids.push_back(work["document_id"]);
    return ids;
  };
  std::string first_id = "KV-" + installation_code() + "-2025-00001";
  // The targets are percent-encoded UTF-8, with "+" for a blank. A query of blanks alone does not
  // filter. "03-05 rī" crosses from the date 2025-03-05 into the address, so the fields are joined
  // with a blank and searched as one text.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"/api/works", {second_id, first_id}},
      {"/api/works?q=", {second_id, first_id}},
      {"/api/works?q=+++", {second_id, first_id}},
      {"/api/works?q=r%C4%ABga", {first_id}},                                   // rīga finds Rīga
      {"/api/works?q=%C4%80DA%C5%BDU", {first_id}},                             // ĀDAŽU, upper case
      {"/api/works?q=03-05+r%C4%AB", {first_id}},                               // across date and address
      {"/api/works?q=zvan%C4%ABt", {first_id}},                                 // notes
      {"/api/works?q=ozols", {second_id}},                                      // worker
      {"/api/works?q=mont%C4%81%C5%BEa", {second_id}},                          // item name
      {"/api/works?q=st%C4%81vv", {second_id}},                                 // expense
      {"/api/works?q=" + second_id.substr(second_id.size() - 5), {second_id}},  // document ID
      {"/api/works?q=nav+tada", {}},
  };
  for (const auto& [target, expected] : cases) {
    SCOPED_TRACE(target);
    EXPECT_EQ(documents(target), expected);
  }
  // With a slash at the end the path is not the listing.
  EXPECT_EQ(service.get("/api/works/").status, 404);
}

// The listing reads each child table once and groups the rows; it must give
// exactly what reading every record's rows on its own gives, also when
// changes have interleaved the child ids of records and rows are damaged.
TEST_F(WorksApi, ListingEqualsReadingEachRecordOnItsOwn) {
  Json first = record();
  first["workers"] = Json::array({"anna", "Zane"});
  first["expenses"] = Json::array({Json{{"description", "Degviela"}, {"amount", 3}}});
  std::int64_t first_id = created_row(first);
  created_row(record("2025-04-01"));
  // The second item makes the change write more rows than it removes, and the new rows get ids
  // after those of the second record.
  first["items"].push_back(first["items"][0]);
  ASSERT_EQ(service.put("/api/works/" + std::to_string(first_id), first).status, 200);  // children now last
  store::with_block(korvo::testing::test_db(), [](store::ClosingConnection& c) {
    sqlite3_exec(c.handle(), "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr);
    c.execute(
        "INSERT INTO works(id, document_id, work_date, address, created_at, updated_at) "
        "VALUES(-1, 'KV-X-2025-00009', '2025-01-01', 'x', 'x', 'x')");
    // SQLite keeps text that is not a number even in an integer column, so a work_id of 'x' can
    // really be stored. It belongs to no record, and the grouping has to pass over it without
    // giving it to a neighbour.
    c.execute(
        "INSERT INTO work_items(work_id, code, name, unit, quantity, unit_price) VALUES('x', 'A', 'B', 'm', 1, 1)");
    c.execute("INSERT INTO work_workers(work_id, worker_name) VALUES('x', 'Nav')");
  });

  // Builds the listing the slow way, with separate queries for each record, as the standard the
  // fast one is measured against.
  Json expected = Json::array();
  for (auto work : rows("SELECT * FROM works ORDER BY id DESC")) {
    store::Params id = {work["id"]};
    work["workers"] = Json::array();
    for (auto& row : rows("SELECT worker_name FROM work_workers WHERE work_id = ? ORDER BY worker_name", id)) {
      work["workers"].push_back(row["worker_name"]);
    }
    work["items"] = Json(rows("SELECT * FROM work_items WHERE work_id = ? ORDER BY id", id));
    work["expenses"] = Json(rows("SELECT * FROM work_expenses WHERE work_id = ? ORDER BY id", id));
    expected.push_back(work);
  }
  // The two created records and the one with id −1, which has no children and has to show empty
  // lists.
  ASSERT_EQ(expected.size(), 3u);
  // By descending id the order is 2, 1, −1, so the changed first record stands at position 1. Its
  // workers are in code point order, capital Z before small a.
  EXPECT_EQ(listing().at(1)["workers"], Json::array({"Zane", "anna"}));
  EXPECT_EQ(korvo::json::dump_api(listing()), korvo::json::dump_api(expected));

  // The single-record route answers the same object, byte for byte, each
  // item with its line total after its columns, as the calculation of the
  // stored lines gives it.
  for (auto work : expected) {
    if (work["id"] == -1) continue;  // no route reaches a negative id
    // Stored item rows can be sent to the calculation as they are, with their further columns, and
    // the answer keeps their order, so totals are matched by index.
    Json totals = service.post("/api/calculate", Json{{"items", work["items"]}}).json()["items"];
    for (std::size_t i = 0; i < work["items"].size(); ++i) work["items"][i]["line_total"] = totals[i]["line_total"];
    Response one_record = service.get("/api/works/" + std::to_string(work["id"].get<std::int64_t>()));
    ASSERT_EQ(one_record.status, 200);
    EXPECT_EQ(one_record.body, korvo::json::dump_api(work));
  }
  // An unknown id, 0 and a number too large for 64 bits all get the same answer.
  for (const char* missing : {"/api/works/999", "/api/works/0", "/api/works/99999999999999999999"}) {
    SCOPED_TRACE(missing);
    Response answer = service.get(missing);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.json(), (Json{{"error", "Darbs nav atrasts."}}));
  }
}

// Creates that collide may be refused here, but those that succeed need IDs of their own and have
// to be counted in full.
TEST_F(WorksApi, ConcurrentCreatesGetDistinctIdsAndExactUseCounts) {
  std::int64_t entry = catalog_entry("EL.1");
  Json body = record("2025-06-01");
  body["items"] = Json::array({catalog_item(entry), catalog_item(entry)});
  constexpr int kThreads = 16;
  // Sized before the threads start. Each thread writes its own element, so no lock is needed, and
  // the results are read after the joins.
  std::vector<int> statuses(kThreads);
  std::vector<std::thread> threads;
  // Holds the threads until all have been started, so that the creates really overlap instead of
  // running one after another.
  std::atomic<bool> go{false};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      statuses[i] = create(body).status;
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();

  int created = 0;
  for (int status : statuses) {
    EXPECT_TRUE(status == 201 || status == 409) << status;
    if (status == 201) ++created;
  }
  std::set<std::string> ids;
  for (const auto& row : rows("SELECT document_id FROM works")) ids.insert(row["document_id"].get<std::string>());
  // A set drops repeats, so a document ID given out twice would make it smaller than the number of
  // successes.
  EXPECT_EQ(static_cast<int>(ids.size()), created);
  EXPECT_EQ(count_works(), created);
  EXPECT_GE(created, 1);
  EXPECT_EQ(use_count(entry), one("SELECT COUNT(*) AS n FROM work_items WHERE catalog_id = ?", {entry})["n"]);
  // Every record has two lines for the entry: if all 16 succeed, the count is 32. A lost update
  // between two creates would leave it lower.
  EXPECT_EQ(use_count(entry), 2 * created);
}

TEST_F(WorksApi, CalculateAnswersTheTotalsAndStoresNothing) {
  // The values of the create test in looser forms: a comma as decimal sign and an item as an array
  // of code, quantity, price and machinery flag. The totals have to be the same.
  Json body{
      {"items", Json::array({Json{{"code", "EL.1"}, {"quantity", "2,5"}, {"unit_price", 12.34}, {"mechanism", true}},
                             Json::array({"SA.2", 3, 7.5, 0})})},
      {"expenses", Json::array({Json{{"description", " Materiāli "}, {"amount", "10,005"}}})},
      {"work_coefficient", 1.2},
      {"transport_coefficient", 1},
      {"transport_price", 15},
  };
  auto response = service.post("/api/calculate", body);
  ASSERT_EQ(response.status, 200) << response.body;
  // Entries come back numbered from 1 with the values as the calculation read them. The expense is
  // 10.01 here, while a stored record keeps the 10.005 that was sent.
  EXPECT_EQ(response.body,
            "{\"calculation\": {\"service_base\": 53.35, \"expense_total\": 10.01, \"mechanism_amount\": 1.86, "
            "\"work_coefficient_amount\": 11.05, \"transport_amount\": 15.0, \"subtotal\": 91.27, "
            "\"vat_amount\": 19.17, \"total\": 110.44}, "
            "\"items\": [{\"position\": 1, \"code\": \"EL.1\", \"quantity\": 2.5, \"unit_price\": 12.34, "
            "\"mechanism\": true, \"line_total\": 30.85}, {\"position\": 2, \"code\": \"SA.2\", \"quantity\": 3.0, "
            "\"unit_price\": 7.5, \"mechanism\": false, \"line_total\": 22.5}], "
            "\"expenses\": [{\"position\": 1, \"description\": \"Materiāli\", \"amount\": 10.01}]}");
  EXPECT_EQ(count_works(), 0);

  // The rates come from the settings; no address, date or workers are needed.
  set_setting("vat_rate", "0");
  // An empty setting is not a rate of 0: the default of 6 % applies, so the amount stays at 1.86,
  // while the VAT set to "0" really drops to nothing.
  set_setting("mechanism_rate", "");
  response = service.post("/api/calculate", body);
  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(response.json()["calculation"]["vat_amount"], 0.0);
  EXPECT_EQ(response.json()["calculation"]["mechanism_amount"], 1.86);

  body["items"][0]["quantity"] = "abc";
  response = service.post("/api/calculate", body);
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.json(), (Json{{"error", "Nederīga skaitliska daudzums 1."}}));
}

TEST_F(WorksApi, RatesComeFromTheSettingsOnCreate) {
  struct Case {
    std::string vat;
    std::string mechanism;
    int status;
    double vat_rate;
  };
  // Empty settings give the defaults of 21 and 6, and "0" is a rate like any other. Text that is
  // no finite number with a decimal point makes the create fail. The vat_rate of the refused cases
  // is not looked at.
  const std::vector<Case> cases = {
      {"", "", 201, 21.0}, {"0", "0", 201, 0.0}, {"5.5", "", 201, 5.5}, {"nan", "6", 400, 0}, {"21,0", "6", 400, 0}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.vat);
    set_setting("vat_rate", test.vat);
    set_setting("mechanism_rate", test.mechanism);
    auto response = create(record());
    ASSERT_EQ(response.status, test.status) << response.body;
    if (test.status != 201) continue;
    Json work = one("SELECT vat_rate, mechanism_rate FROM works WHERE id = ?", {response.json()["id"]});
    EXPECT_EQ(work["vat_rate"], test.vat_rate);
    // The cases that get this far have a machinery rate of "" or "0", so 6 and 0 are the only
    // values to expect.
    EXPECT_EQ(work["mechanism_rate"], test.mechanism.empty() ? 6.0 : 0.0);
    // Priced at the rates it stored, though the previous create saw others.
    auto priced = service.post("/api/calculate", record());
    EXPECT_EQ(response.json()["calculation"], priced.json()["calculation"]);
  }
}

// A create is decided by the settings as they stand when it is saved, never
// by the rates an earlier create saw.
TEST_F(WorksApi, CreatesFollowTheCurrentRatesAfterAFailedOne) {
  for (const char* key : {"vat_rate", "mechanism_rate"}) {
    SCOPED_TRACE(key);
    // Needs a machinery item, or the machinery rate would have nothing to multiply and its absurd
    // value would do no harm.
    Json machinery = record();
    machinery["items"][0]["mechanism"] = true;
    // The settings route takes the number, and the create is what fails on it. Setting a usable
    // rate has to be enough for the next create to succeed.
    ASSERT_EQ(service.post("/api/settings", Json{{key, "1000000000000000000000000000000"}}).status, 200);
    Response refused = create(machinery);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json(), (Json{{"error", "Nederīga aritmētiska darbība."}}));
    ASSERT_EQ(service.post("/api/settings", Json{{key, "21"}}).status, 200);
    EXPECT_EQ(create(machinery).status, 201);
  }

  // A record near the limit of cents that only a 1 % VAT pushes over it.
  Json large = record();
  large["items"][0]["quantity"] = 1;
  large["items"][0]["unit_price"] = "99500000000000000000000000";
  ASSERT_EQ(service.post("/api/settings", Json{{"vat_rate", "1"}}).status, 200);
  EXPECT_EQ(create(large).status, 400);
  ASSERT_EQ(service.post("/api/settings", Json{{"vat_rate", "0"}}).status, 200);
  Response saved = create(large);
  ASSERT_EQ(saved.status, 201) << saved.body;
  EXPECT_EQ(saved.json()["calculation"], service.post("/api/calculate", large).json()["calculation"]);
}

// Numbering runs inside the write transaction: creates at the same moment
// wait for each other and take the numbers in turn.
TEST_F(WorksApi, ParallelCreatesAreAllAnsweredAndNumberedInTurn) {
  // Unlike the concurrent test above, which allows 409, all 48 creates have to succeed: waiting
  // for the write transaction must not turn into a refusal.
  constexpr int kClients = 48;
  std::vector<int> statuses(kClients);
  std::vector<std::thread> clients;
  std::atomic<bool> go{false};
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      statuses[i] = create(record("2025-06-01")).status;
    });
  }
  go = true;
  for (auto& client : clients) client.join();
  for (int status : statuses) EXPECT_EQ(status, 201);
  std::set<std::string> ids;
  for (const auto& row : rows("SELECT document_id FROM works")) ids.insert(row["document_id"].get<std::string>());
  std::set<std::string> expected;
  for (int n = 1; n <= kClients; ++n) {
    // Five digits and the closing zero need 6 bytes, so 8 are enough for the numbers up to 48.
    char sequence[8];
    std::snprintf(sequence, sizeof sequence, "%05d", n);
    expected.insert("KV-" + installation_code() + "-2025-" + sequence);
  }
  // Comparing the whole sets shows both that no number was given twice and that none between 1 and
  // 48 was left out.
  EXPECT_EQ(ids, expected);
}

// The stored machinery flag and the calculation read a value alike.
TEST_F(WorksApi, MachineryFlagIsStoredAsTheCalculationReadsIt) {
  struct Case {
    Json flag;
    int stored;
  };
  // Empty values count as no: empty text, null, false, zero, an empty array or object. The rest
  // counts as yes, including a blank, the words "0" and "false", negative numbers and an array
  // that holds only 0.
  const Case cases[] = {
      {"", 0},  {Json(), 0}, {false, 0},   {0, 0},    {0.0, 0}, {Json::array(), 0}, {Json::object(), 0},
      {" ", 1}, {"0", 1},    {"false", 1}, {true, 1}, {-1, 1},  {0.5, 1},           {Json::array({0}), 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.flag.dump());
    Json body = record();
    body["items"][0]["mechanism"] = row.flag;
    auto response = create(body);
    ASSERT_EQ(response.status, 201) << response.body;
    Json stored = one("SELECT mechanism FROM work_items WHERE work_id = ?", {response.json()["id"]});
    EXPECT_EQ(stored["mechanism"], row.stored);
    // The line is worth 20.00, so at 6 % a set flag adds 1.20. An amount other than 0 therefore
    // means that the calculation read the flag as set.
    EXPECT_EQ(response.json()["calculation"]["mechanism_amount"].get<double>() != 0.0, row.stored == 1);
  }
}

// A listing taken while a record changes shows each record as one
// committed state: its items, address and total always belong together.
TEST_F(WorksApi, ListingsShowOneCommittedStateWhileARecordChanges) {
  // Every part of a state carries the number n: address "Adrese n", 20 items with code "L.n" and
  // price n, hence services of 20 × n. A mixture of two states then contradicts itself.
  auto state = [](int n) {
    Json body = record();
    body["address"] = "Adrese " + std::to_string(n);
    body["items"] = Json::array();
    for (int i = 0; i < 20; ++i) {
      // Name and unit are left out, which a create accepts, whereas an item name sent as null is
      // refused.
      body["items"].push_back(Json{{"code", "L." + std::to_string(n)}, {"quantity", 1}, {"unit_price", n}});
    }
    return body;
  };
  std::int64_t id = created_row(state(1));
  // Written by the changing thread and read by the listing loop, so it has to be atomic.
  std::atomic<bool> done{false};
  std::thread changer([&] {
    // Alternates between the states 1 and 2, so each change after the first replaces all items,
    // the address and the total.
    for (int round = 0; round < 150; ++round) {
      EXPECT_EQ(service.put("/api/works/" + std::to_string(id), state(round % 2 + 1)).status, 200);
    }
    done = true;
  });
  int inconsistent = 0;
  int seen = 0;
  while (!done) {
    // Bootstrap answers the same records under "works" and has to show one committed state as
    // well.
    for (const char* target : {"/api/works", "/api/bootstrap"}) {
      Response response = service.get(target);
      ASSERT_EQ(response.status, 200);
      Json listed = response.json();
      const Json& work = std::string(target) == "/api/works" ? listed.at(0) : listed["works"].at(0);
      // "Adrese " is 7 bytes long, so what remains is the number of the state the address belongs
      // to.
      std::string n = work["address"].get<std::string>().substr(7);
      bool items_fit = work["items"].size() == 20;
      for (const auto& item : work["items"]) items_fit = items_fit && item["code"] == "L." + n;
      // The items are checked one by one and the stored total against 20 or 40. Mismatches are
      // counted, not reported singly, to keep a failure readable.
      if (!items_fit || work["service_base"] != 20.0 * std::stoi(n)) ++inconsistent;
      ++seen;
    }
  }
  changer.join();
  // Without this the test would also pass if the changes had ended before a single listing was
  // read.
  EXPECT_GT(seen, 0);
  EXPECT_EQ(inconsistent, 0);
}

// Reading a number costs time linear in its length: absurd digit counts are
// refused with the parse message instead of minutes of arithmetic.
TEST_F(WorksApi, AmountsOfAbsurdLengthAreRefused) {
  // 100,000 digits, far more than an amount can have. The answer has to be the same message as for
  // text that is no number.
  std::string digits(100000, '7');
  Json body = record();
  body["items"][0]["quantity"] = digits;
  Response response = create(body);
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.json(), (Json{{"error", "Nederīga skaitliska daudzums 1."}}));

  // A settings value of that size is stored as written, never as another
  // number: a create then refuses it in words, until the rate is mended.
  response = service.post("/api/settings", Json{{"vat_rate", digits}});
  ASSERT_EQ(response.status, 200) << response.body;
  // Settings are kept as text, so all the digits come back unchanged. The number is read when a
  // create needs the rate.
  EXPECT_EQ(response.json()["settings"]["vat_rate"], digits);
  response = create(record());
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.json(),
            (Json{{"error", "Iestatījums \"vat_rate\": jābūt skaitlim ar punktu kā decimālatdalītāju."}}));
  // A usable rate is enough to make creates work again; nothing of the refused value lingers.
  ASSERT_EQ(service.post("/api/settings", Json{{"vat_rate", "21"}}).status, 200);
  EXPECT_EQ(create(record()).status, 201);
}

}  // namespace
