// The catalog-entry routes over a real server: create and change with their
// conversions and refusals, automatic codes, the search with SQLite's lower()
// and LIKE, the list order, and the delete rule for entries in use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo/server/store/connection.hpp"
#include "tests/support/test_service.hpp"

namespace korvo {
namespace {

using json::Json;
using testing::Response;

// The refusal messages are compared in full, so a changed letter in the server's text fails these
// tests.
const std::string FIELDS_REQUIRED = "Grupa, pakalpojums un mērvienība ir obligāti.";
const std::string GROUP_MISSING = "Izvēlētā kataloga grupa nav atrasta.";
// The text names SANT, so it fits group 1 only; a refused move to group 2 needs the same sentence
// with EL and spells it out in its own row.
const std::string WRONG_PREFIX = "Kataloga kodam jābūt izvēlētās grupas prefiksā SANT.";
const std::string NO_DIGITS = "Aiz grupas prefiksa jābūt skaitliskam ieraksta numuram, piem., SANT.1.";

// A service with the groups Santehnika (id 1, SANT) and Elektrība (id 2, EL).
class CatalogService : public ::testing::Test {
 protected:
  // The ids 1 and 2 used all through the tests come from the order of these two requests on a new
  // database, so swapping them would turn SANT into group 2. A failed ASSERT here keeps the test
  // body from running.
  void SetUp() override {
    ASSERT_EQ(service_.post("/api/catalog_groups", {{"name", "Santehnika"}, {"prefix", "SANT"}}).status, 201);
    ASSERT_EQ(service_.post("/api/catalog_groups", {{"name", "Elektrība"}, {"prefix", "EL"}}).status, 201);
  }

  // Posts an entry and returns the parsed answer. Only absent keys are filled in, so a key given
  // as null or as an empty string reaches the server as it is; a test that needs a key left out
  // must post its body itself.
  Json add_entry(Json body) {
    if (!body.contains("group_id")) body["group_id"] = 1;
    if (!body.contains("name")) body["name"] = "Izlietne";
    if (!body.contains("unit")) body["unit"] = "gab.";
    Response answer = service_.post("/api/catalog", body);
    // EXPECT is used because the fatal ASSERT macros work only in functions returning void; the
    // body is printed to show the server's reason.
    EXPECT_EQ(answer.status, 201) << answer.body;
    return answer.json();
  }

  // Finds an entry by walking the unfiltered list, so paused entries are found too. The result is
  // a null Json when no row has the id, which the delete tests use as proof that the entry is
  // gone.
  Json entry(std::int64_t id) {
    for (auto& row : service_.get("/api/catalog").json()) {
      if (row["id"] == id) return row;
    }
    return Json();
  }

  // The query is appended unchanged, so it must begin with "?" and already be percent-encoded. The
  // codes stay in the order the server sent, so comparing the vector checks the sorting as well as
  // the selection.
  std::vector<std::string> codes(const std::string& query) {
    std::vector<std::string> found;
    for (const auto& row : service_.get("/api/catalog" + query).json()) found.push_back(row["code"]);
    return found;
  }

  // GoogleTest builds a new fixture object for each test, so every test has its own service and
  // entries from one do not reach another.
  testing::TestService service_;
};

using CatalogEntries = CatalogService;
using CatalogSearch = CatalogService;
using CatalogDelete = CatalogService;

// One request covers trimming (" Izlietne " becomes "Izlietne"), the decimal comma ("4,50" becomes
// 4.5) and the automatic first code SANT.1. The entry is then read back through the list, whose
// rows also carry the two time stamps.
TEST_F(CatalogEntries, CreateAnswersTheEntryAndListsTheWholeRow) {
  Response answer =
      service_.post("/api/catalog", {{"group_id", 1}, {"name", " Izlietne "}, {"unit", "gab."}, {"price", "4,50"}});
  EXPECT_EQ(answer.status, 201);
  // Compared as text, not as parsed JSON, so member order, spacing and number format are fixed
  // too.
  EXPECT_EQ(answer.body,
            R"({"id": 1, "code": "SANT.1", "group_id": 1, "group_name": "Santehnika", "name": "Izlietne", )"
            R"("unit": "gab.", "price": 4.5, "active": 1, "use_count": 0})");

  Json row = entry(1);
  std::vector<std::string> keys;
  for (const auto& item : row.items()) keys.push_back(item.key());
  // The vector comparison depends on order, and the expected order is not alphabetical, so members
  // must keep the order in which the server writes them.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "code", "group_id", "group_name", "name", "unit", "price", "active",
                                            "use_count", "created_at", "updated_at"}));
  EXPECT_EQ(row["price"], 4.5);
  // A new entry has equal stamps, which can be checked without knowing the time.
  EXPECT_EQ(row["created_at"], row["updated_at"]);
}

// Each row sets at most one key and names the member to look at; add_entry supplies the rest. All
// rows add to the same database, so explicit codes must stay distinct. SANT.7 and SANT.007 can
// both be stored because codes are compared as text, not by their number.
TEST_F(CatalogEntries, CreateConversions) {
  struct Case {
    Json body;
    // The member read from both the create answer and the listed row.
    std::string member;
    Json expected;
  };
  const std::vector<Case> cases = {
      {{{"group_id", " 2 "}}, "group_id", 2},
      {{{"group_id", 2.9}}, "group_id", 2},
      {{{"group_id", true}}, "group_id", 1},
      {{{"price", 3}}, "price", 3.0},
      {{{"price", " -1,5 "}}, "price", -1.5},
      {{{"price", "1e2"}}, "price", 100.0},
      {Json::object(), "price", 0.0},
      {{{"code", "sant. 7"}}, "code", "SANT.7"},
      {{{"code", "SANT.007"}}, "code", "SANT.007"},
      {{{"code", nullptr}}, "active", 1},
  };
  for (const auto& c : cases) {
    // All rows share the same assertion lines, so the trace puts the body of the failing row into
    // the message.
    SCOPED_TRACE(json::dump_api(c.body));
    Json created = add_entry(c.body);
    EXPECT_EQ(created[c.member], c.expected);
    // Reading the entry again shows that the converted value was stored and not just echoed in the
    // answer.
    EXPECT_EQ(entry(created["id"])[c.member], c.expected);
  }
}

TEST_F(CatalogEntries, CreateRefusals) {
  // The last row needs this entry: "sant.1" becomes SANT.1 and meets a code that is already taken.
  add_entry({{"code", "SANT.1"}});
  struct Case {
    Json body;
    int status;
    std::string message;
  };
  // A group id of 0, "" or null counts as not given, while 99 gets as far as the group lookup.
  // Text must be a plain whole number: "1.0" is refused here although the number 2.9 is cut to 2
  // in CreateConversions. A null price is refused, whereas leaving the price out gives 0.
  const std::vector<Case> cases = {
      {Json::object(), 400, FIELDS_REQUIRED},
      {{{"group_id", 0}, {"name", "A"}, {"unit", "m"}}, 400, FIELDS_REQUIRED},
      {{{"group_id", ""}, {"name", "A"}, {"unit", "m"}}, 400, FIELDS_REQUIRED},
      {{{"group_id", nullptr}, {"name", "A"}, {"unit", "m"}}, 400, FIELDS_REQUIRED},
      {{{"group_id", 1}, {"name", " "}, {"unit", "m"}}, 400, FIELDS_REQUIRED},
      {{{"group_id", 1}, {"name", "A"}}, 400, FIELDS_REQUIRED},
      {{{"group_id", "abc"}, {"name", "A"}, {"unit", "m"}}, 400, "Laukā \"group_id\" jābūt veselam skaitlim."},
      {{{"group_id", "1.0"}, {"name", "A"}, {"unit", "m"}}, 400, "Laukā \"group_id\" jābūt veselam skaitlim."},
      {{{"group_id", 99}, {"name", "A"}, {"unit", "m"}}, 400, GROUP_MISSING},
      {{{"group_id", 1}, {"name", "A"}, {"unit", "m"}, {"price", "4 €"}}, 400, "Laukā \"price\" jābūt skaitlim."},
      {{{"group_id", 1}, {"name", "A"}, {"unit", "m"}, {"price", nullptr}}, 400, "Laukā \"price\" jābūt skaitlim."},
      {{{"group_id", 1}, {"name", "A"}, {"unit", "m"}, {"price", true}}, 400, "Laukā \"price\" jābūt skaitlim."},
      {{{"group_id", 1}, {"name", "A"}, {"unit", "m"}, {"price", "NaN"}}, 400, "Laukā \"price\" jābūt skaitlim."},
      {{{"group_id", 1}, {"name", "A"}, {"unit", "m"}, {"price", "1.234,5"}}, 400, "Laukā \"price\" jābūt skaitlim."},
      {{{"group_id", 1}, {"name", "A"}, {"unit", "m"}, {"code", "SANT-7"}}, 400, WRONG_PREFIX},
      {{{"group_id", 1}, {"name", "A"}, {"unit", "m"}, {"code", "EL.7"}}, 400, WRONG_PREFIX},
      {{{"group_id", 1}, {"name", "A"}, {"unit", "m"}, {"code", "SANT.7A"}}, 400, NO_DIGITS},
      {{{"group_id", 1}, {"name", "A"}, {"unit", "m"}, {"code", "sant.1"}}, 409, "Šāds kataloga kods jau eksistē."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump_api(c.body));
    // Posted directly, because add_entry would fill in the very keys that some rows leave out.
    Response answer = service_.post("/api/catalog", c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // The whole object is compared, so the answer may hold nothing besides the error.
    EXPECT_EQ(answer.json(), Json({{"error", c.message}}));
  }
  // Only the entry made at the start is listed, so no refused request left a row behind.
  EXPECT_EQ(codes(""), std::vector<std::string>{"SANT.1"});
}

// The next number is one above the highest of the group, compared as numbers. With 1, 2 and 10 it
// is 11; comparing as text would put "2" above "10" and give 3, and counting the entries would
// give 4. EL.40 does not affect the SANT group, and SANT does not affect EL.41.
TEST_F(CatalogEntries, AutomaticCodesFollowTheHighestNumber) {
  add_entry({{"code", "SANT.1"}});
  add_entry({{"code", "SANT.2"}});
  add_entry({{"code", "SANT.10"}});
  add_entry({{"group_id", 2}, {"code", "EL.40"}});
  EXPECT_EQ(add_entry(Json::object())["code"], "SANT.11");
  EXPECT_EQ(add_entry({{"group_id", 2}})["code"], "EL.41");
}

TEST_F(CatalogEntries, ChangeRefusals) {
  // The price is 2 because the default of 0 could not show at the end that the stored value
  // survived the refusals.
  std::int64_t id = add_entry({{"price", 2}})["id"];
  struct Case {
    Json body;
    int status;
    std::string message;
  };
  // Changing is stricter than creating about the group id: 0 is looked up and not found, and null
  // is reported as not a whole number, where creating answers both with the message about required
  // fields.
  const std::vector<Case> cases = {
      {{{"group_id", 99}}, 400, GROUP_MISSING},
      {{{"group_id", nullptr}}, 400, "Laukā \"group_id\" jābūt veselam skaitlim."},
      {{{"group_id", 0}}, 400, GROUP_MISSING},
      // Without a code the stored SANT code is tested against the new prefix.
      {{{"group_id", 2}}, 400, "Kataloga kodam jābūt izvēlētās grupas prefiksā EL."},
      {{{"code", "SANT.x"}}, 400, NO_DIGITS},
      {{{"active", nullptr}}, 400, "Laukā \"active\" jābūt veselam skaitlim."},
      {{{"active", ""}}, 400, "Laukā \"active\" jābūt veselam skaitlim."},
      {{{"active", "yes"}}, 400, "Laukā \"active\" jābūt veselam skaitlim."},
      {{{"price", "2 €"}}, 400, "Laukā \"price\" jābūt skaitlim."},
      {{{"name", 7}}, 400, "Laukā \"name\" jābūt tekstam."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump_api(c.body));
    Response answer = service_.put("/api/catalog/" + std::to_string(id), c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_EQ(answer.json(), Json({{"error", c.message}}));
  }
  // The body is valid, so the unknown id alone causes the 404.
  Response missing = service_.put("/api/catalog/99", {{"name", "X"}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json(), Json({{"error", "Nav atrasts."}}));

  // The clash needs a second entry. The first one holds SANT.1 and asks for "sant.5", which is
  // matched in upper case against SANT.5.
  add_entry({{"code", "SANT.5"}});
  Response duplicate = service_.put("/api/catalog/" + std::to_string(id), {{"code", "sant.5"}});
  EXPECT_EQ(duplicate.status, 409);
  EXPECT_EQ(duplicate.json(), Json({{"error", "Šāds kataloga kods jau eksistē."}}));

  // After the refused rows and the duplicate, the entry still has its first code and price, so a
  // refusal changes nothing.
  Json unchanged = entry(id);
  EXPECT_EQ(unchanged["code"], "SANT.1");
  EXPECT_EQ(unchanged["price"], 2.0);
}

// All rows change the same entry in turn and build on one another, so their order matters. The
// code goes from SANT.1 to SANT.3, an empty code then gives SANT.4, and the move to the empty
// group 2 gives EL.1. The checks after the loop count on the price and name set by earlier rows.
TEST_F(CatalogEntries, ChangeValues) {
  std::int64_t id = add_entry(Json::object())["id"];
  struct Case {
    Json body;
    std::string member;
    Json expected;
  };
  const std::vector<Case> cases = {
      {{{"active", 0}}, "active", 0},
      {{{"active", " 1 "}}, "active", 1},
      {{{"active", false}}, "active", 0},
      {{{"active", 1.9}}, "active", 1},
      {{{"active", 5}}, "active", 5},  // stored without a range test
      {{{"price", "4,50"}}, "price", 4.5},
      {{{"name", " Vanna "}}, "name", "Vanna"},
      {{{"unit", ""}}, "unit", ""},  // no test for emptiness
      {{{"code", "sant. 3"}}, "code", "SANT.3"},
      // An empty code renumbers, counting the entry's own number.
      {{{"code", ""}}, "code", "SANT.4"},
      // Moving with an empty code gives the next code of the new group.
      {{{"group_id", "2"}, {"code", ""}}, "code", "EL.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump_api(c.body));
    Response answer = service_.put("/api/catalog/" + std::to_string(id), c.body);
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, R"({"ok": true})");
    // The update answers only with ok, so the new value has to be read from the list.
    EXPECT_EQ(entry(id)[c.member], c.expected);
  }
  Json moved = entry(id);
  // The id was sent as the text "2" and is stored as a number; the group name follows the move.
  EXPECT_EQ(moved["group_id"], 2);
  EXPECT_EQ(moved["group_name"], "Elektrība");
  EXPECT_EQ(moved["price"], 4.5);  // absent keys keep their values
  EXPECT_EQ(moved["name"], "Vanna");
}

TEST_F(CatalogSearch, TermsAreLikePatterns) {
  // Codes are given explicitly so that the expected lists are fixed. One name starts with a
  // capital Ē and one with a small ē, because SQLite's lower() changes only ASCII letters.
  add_entry({{"code", "SANT.1"}, {"name", "Izlietne"}});
  add_entry({{"code", "SANT.2"}, {"name", "Ēkas pieslēgums"}});
  add_entry({{"code", "SANT.10"}, {"name", "ēdnīcas vanna"}});
  add_entry({{"group_id", 2}, {"code", "EL.1"}, {"name", "Kabelis 50%"}});
  add_entry({{"group_id", 2}, {"code", "EL.2"}, {"name", "Kabelis 5"}});

  struct Case {
    // Percent-encoded as in a real request: "+" stands for a space and "%25" for a percent sign.
    std::string query;
    std::vector<std::string> expected;
  };
  // Activity and use count are equal here, so rows come by code as text, with SANT.10 before
  // SANT.2 because "1" sorts before "2". The underscore in "s_nt" stands for any one character.
  // The term is trimmed first, so a lone space leaves an empty term and everything is listed.
  const std::vector<Case> cases = {
      {"", {"EL.1", "EL.2", "SANT.1", "SANT.10", "SANT.2"}},
      {"?q=sant.1", {"SANT.1", "SANT.10"}},
      {"?q=s_nt", {"SANT.1", "SANT.10", "SANT.2"}},
      {"?q=%25", {"EL.1", "EL.2", "SANT.1", "SANT.10", "SANT.2"}},
      {"?q=50%25", {"EL.1"}},
      {"?q=5%25", {"EL.1", "EL.2"}},  // "%" is a wildcard, not a percent sign
      {"?q=+IZLIETNE+", {"SANT.1"}},
      {"?q=elektr", {"EL.1", "EL.2"}},        // the group name is searched too
      {"?q=%C4%92dn%C4%ABcas", {"SANT.10"}},  // Ēdnīcas: lower-cased term meets a lower-case entry
      {"?q=%C4%92kas", {}},                   // lower() leaves Ē, so Ēkas is not found
      {"?q=+", {"EL.1", "EL.2", "SANT.1", "SANT.10", "SANT.2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(codes(c.query), c.expected);
  }
}

TEST_F(CatalogSearch, OrderAndActiveFilter) {
  // The paused entry gets the code that would come first as text, so its last place can only come
  // from the pause.
  std::int64_t paused = add_entry({{"code", "SANT.1"}})["id"];
  add_entry({{"code", "SANT.2"}});
  std::int64_t used = add_entry({{"code", "SANT.3"}})["id"];
  add_entry({{"code", "sant.10"}});
  // A failed pause would make every expected list below wrong, so the test stops here.
  ASSERT_EQ(service_.put("/api/catalog/" + std::to_string(paused), {{"active", 0}}).status, 200);
  // The count is written straight into the database, which saves creating four work records.
  service_.sql("UPDATE catalog SET use_count = 4 WHERE id = ?", {used});

  // SANT.3 leads through its use count, the unused SANT.10 and SANT.2 follow by text, and the
  // paused SANT.1 closes the list.
  const std::vector<std::string> all = {"SANT.3", "SANT.10", "SANT.2", "SANT.1"};
  EXPECT_EQ(codes(""), all);
  EXPECT_EQ(codes("?active=true"), all);
  EXPECT_EQ(codes("?active=0"), all);
  EXPECT_EQ(codes("?active="), all);
  // Only the exact value "1" filters out paused entries; "true", "0" and an empty value leave the
  // list whole.
  EXPECT_EQ(codes("?active=1"), (std::vector<std::string>{"SANT.3", "SANT.10", "SANT.2"}));
  // For a repeated parameter the first value counts: had the second, 0, been taken, the paused
  // SANT.1 would be listed too.
  EXPECT_EQ(codes("?q=sant&active=1&active=0"), (std::vector<std::string>{"SANT.3", "SANT.10", "SANT.2"}));
}

// A work record saved through the work-records API with one item naming `catalog_id`.
std::int64_t save_work_using(testing::TestService& service, std::int64_t catalog_id) {
  // The catalog_id ties the item to the entry; saving the record is what raises the entry's use
  // count.
  Json item = {{"catalog_id", catalog_id}, {"code", "SANT.1"}, {"name", "Izlietne"},
               {"unit", "gab."},           {"quantity", 1},    {"unit_price", 10}};
  Response saved = service.post("/api/works", {{"address", "Iela 1"},
                                               {"date", "2025-03-07"},
                                               {"workers", Json::array({"Anna"})},
                                               {"items", Json::array({item})}});
  EXPECT_EQ(saved.status, 201) << saved.body;
  // The fallback 0 keeps an answer without an id from stopping the helper; the status check above
  // has then already reported the failure.
  return saved.json().value("id", std::int64_t{0});
}

TEST_F(CatalogDelete, EntryInUseCanOnlyBePausedUntilItsRecordsAreGone) {
  std::int64_t id = add_entry(Json::object())["id"];
  // Two records are needed so that deleting one leaves a count of 1 and the refusal can be tried
  // again before the count reaches 0.
  std::vector<std::int64_t> works = {save_work_using(service_, id), save_work_using(service_, id)};
  // The steps below assume a count of exactly 2, one for each saved record.
  ASSERT_EQ(entry(id)["use_count"], 2);

  const std::string target = "/api/catalog/" + std::to_string(id);
  const Json in_use = {{"error", "Izmantotu kataloga ierakstu nevar dzēst. To var tikai pauzēt."}};
  Response refused = service_.del(target);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.json(), in_use);
  // One record still names the entry, so the same refusal must come back.
  ASSERT_EQ(service_.del("/api/works/" + std::to_string(works[0])).status, 200);
  refused = service_.del(target);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.json(), in_use);
  ASSERT_TRUE(entry(id).is_object());

  // Once the work records are gone the entry can be deleted.
  ASSERT_EQ(service_.del("/api/works/" + std::to_string(works[1])).status, 200);
  // Deleting a record takes its use back, so the count goes from 2 through 1 to 0.
  EXPECT_EQ(entry(id)["use_count"], 0);
  Response deleted = service_.del(target);
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"ok": true})");
  // The entry helper gives null once the list has no row with this id.
  EXPECT_TRUE(entry(id).is_null());

  // Deleting an entry that is already gone answers like a successful delete, unlike a change to an
  // unknown id, which is a 404.
  Response missing = service_.del(target);
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.body, R"({"ok": true})");
}

// Use count out of step with the items (as after an import): the foreign key still refuses.
TEST_F(CatalogDelete, ForeignKeyGuardsAnEntryWithAStaleUseCount) {
  std::int64_t id = add_entry(Json::object())["id"];
  save_work_using(service_, id);
  // With the count forced to 0 the use-count rule lets the delete through, and the item row that
  // still names the entry is what stops it.
  service_.sql("UPDATE catalog SET use_count = 0 WHERE id = ?", {id});
  Response guarded = service_.del("/api/catalog/" + std::to_string(id));
  // The message differs from the one for an entry in use, which shows that the other guard
  // answered.
  EXPECT_EQ(guarded.status, 409);
  EXPECT_EQ(guarded.json(),
            Json({{"error",
                   "Saistītais kataloga ieraksts vairs nav pieejams. Atjauno lapu un izvēlies pakalpojumu vēlreiz."}}));
  EXPECT_TRUE(entry(id).is_object());
}

}  // namespace
}  // namespace korvo
