// Objects, the calculation settings, the
// user's name, and the start-up state the page loads with one request.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "korvo/server/store/connection.hpp"
#include "tests/support/test_service.hpp"

namespace korvo {
namespace {

using json::Json;
using testing::Response;

// Expected with status 409 when an object's name equals another one apart from the case of A–Z
// letters, both on create and on change.
const std::string INTEGRITY = "Datus neizdevās saglabāt datubāzes integritātes pārbaudes dēļ.";

// Gathers the keys in the order the object iterates them, so a comparison pins their order as well
// as their presence. The lists expected below are not alphabetical, so they match only while Json
// keeps the order of the answer's text.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// gtest builds a new fixture for each test, and with it a new service_. Tests that expect id 1 or
// empty lists rely on this. The three aliases below name the same class and only sort the tests
// into suites.
class ReferenceData : public ::testing::Test {
 protected:
  // Asks the server anew on each call, so a test sees what its earlier requests stored. EXPECT is
  // used because ASSERT macros need a function that returns void; after a wrong status the body is
  // still parsed.
  Json bootstrap() {
    Response answer = service_.get("/api/bootstrap");
    EXPECT_EQ(answer.status, 200);
    return answer.json();
  }

  testing::TestService service_;
};

using ReferenceSettings = ReferenceData;
using ReferenceObjects = ReferenceData;
using ReferenceBootstrap = ReferenceData;

TEST_F(ReferenceSettings, StoresTheLenientDecimalOfPresentKeys) {
  // Three inputs that are not plain numbers: the comma of "21,5 €" becomes a point and the sign is
  // dropped, giving "21.5", while empty text and null both become "0".
  Response answer =
      service_.post("/api/settings", {{"vat_rate", "21,5 €"}, {"mechanism_rate", ""}, {"transport_base", nullptr}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(
      answer.json(),
      Json({{"ok", true}, {"settings", {{"vat_rate", "21.5"}, {"mechanism_rate", "0"}, {"transport_base", "0"}}}}));

  // Only present keys change; others are ignored; no range test.
  answer = service_.post("/api/settings", {{"mechanism_rate", -6}, {"profile_name", "X"}});
  // The answer lists all three rates whatever was sent: vat_rate still has its value from the
  // first request, and -6 is stored as it came.
  EXPECT_EQ(answer.json()["settings"], Json({{"vat_rate", "21.5"}, {"mechanism_rate", "-6"}, {"transport_base", "0"}}));
  answer = service_.post("/api/settings", {{"other", 1}});
  EXPECT_EQ(answer.json()["settings"], Json({{"vat_rate", "21.5"}, {"mechanism_rate", "-6"}, {"transport_base", "0"}}));

  Json settings = bootstrap()["settings"];
  EXPECT_EQ(settings["vat_rate"], "21.5");
  // The "X" sent to /api/settings above was not stored.
  EXPECT_EQ(settings["profile_name"], "");

  // A key without a row reads back as empty text.
  service_.sql("DELETE FROM settings WHERE key = 'transport_base'");
  // The empty body writes nothing, so the deleted row is not made again before it is read.
  EXPECT_EQ(service_.post("/api/settings", Json::object()).json()["settings"]["transport_base"], "");
}

TEST_F(ReferenceSettings, ProfileName) {
  // A missing name and one of only spaces and tabs get the same refusal, because the name is
  // trimmed before it is tested for being empty.
  for (const Json& body : {Json::object(), Json{{"name", " \t "}}}) {
    SCOPED_TRACE(json::dump_api(body));
    Response refused = service_.post("/api/profile", body);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json(), Json({{"error", "Vārds, uzvārds ir obligāts."}}));
  }
  Response answer = service_.post("/api/profile", {{"name", " Jānis Bērziņš "}});
  EXPECT_EQ(answer.status, 200);
  // Compared as raw text, which also pins the spaces after colons and commas and the Latvian
  // letters written unescaped.
  EXPECT_EQ(answer.body, R"({"ok": true, "name": "Jānis Bērziņš"})");
  EXPECT_EQ(bootstrap()["settings"]["profile_name"], "Jānis Bērziņš");
}

TEST_F(ReferenceObjects, CreateChangeDelete) {
  Response created = service_.post("/api/objects", {{"name", " Māja "}});
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(created.body, R"({"id": 1, "name": "Māja"})");
  ASSERT_EQ(service_.post("/api/objects", {{"name", "Garāža"}}).status, 201);
  // The last two clash with object 2, "Garāža": the names differ only in A–Z letters, and the ā is
  // the same in each. The PUT shows that a rename is held to the same rule as a create.
  const std::vector<testing::Refusal> refused = {
      {"POST", "/api/objects", Json::object(), 400, "Objekta nosaukums ir obligāts."},
      {"POST", "/api/objects", {{"name", "  "}}, 400, "Objekta nosaukums ir obligāts."},
      {"POST", "/api/objects", {{"name", "GARāža"}}, 409, INTEGRITY},
      {"PUT", "/api/objects/1", {{"name", "garāža"}}, 409, INTEGRITY},
  };
  testing::expect_refusals(service_, refused);

  // A change without "name" stores an empty name; a missing id still answers ok.
  for (const std::string target : {"/api/objects/1", "/api/objects/99"}) {
    SCOPED_TRACE(target);
    Response answer = service_.put(target, Json::object());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"ok": true})");
  }
  // Still two objects, so the change of id 99 answered ok without creating a row.
  Json objects = bootstrap()["objects"];
  ASSERT_EQ(objects.size(), 2u);
  // The emptied name sorts before "Garāža".
  EXPECT_EQ(objects[0]["name"], "");
  EXPECT_EQ(objects[1]["name"], "Garāža");

  // The same target twice on purpose: the second delete finds no row and still answers ok. Only
  // "Garāža" is left afterwards.
  for (const std::string target : {"/api/objects/1", "/api/objects/1"}) {
    Response answer = service_.del(target);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"ok": true})");
  }
  EXPECT_EQ(bootstrap()["objects"].size(), 1u);
}

TEST_F(ReferenceBootstrap, FreshDatabase) {
  Json state = bootstrap();
  EXPECT_EQ(keys_of(state), (std::vector<std::string>{"settings", "objects", "workers", "groups", "catalog", "works"}));
  Json settings = state["settings"];
  EXPECT_EQ(keys_of(settings), (std::vector<std::string>{"installation_code", "profile_name", "vat_rate",
                                                         "mechanism_rate", "transport_base"}));
  // The code's value isn't known beforehand, so only its form is tested: exactly six digits or
  // capital letters A to F.
  EXPECT_TRUE(std::regex_match(settings["installation_code"].get<std::string>(), std::regex("[0-9A-F]{6}")));
  EXPECT_EQ(settings["profile_name"], "");
  // The starting rates are text, not JSON numbers.
  EXPECT_EQ(settings["vat_rate"], "21");
  EXPECT_EQ(settings["mechanism_rate"], "6");
  EXPECT_EQ(settings["transport_base"], "15");
  for (const char* list : {"objects", "workers", "groups", "catalog", "works"}) {
    SCOPED_TRACE(list);
    // A list without rows must be an empty array, neither null nor left out.
    EXPECT_EQ(state[list], Json::array());
  }
}

TEST_F(ReferenceBootstrap, ListsInTheirOrders) {
  // Added neither in alphabetical nor in byte order: sorting by bytes would put "Birojs" before
  // "anbārs", so only an order that ignores case passes.
  for (const char* name : {"zeme", "Birojs", "anbārs"})
    ASSERT_EQ(service_.post("/api/objects", {{"name", name}}).status, 201);
  for (const char* name : {"Zane", "anna", "Pēteris"})
    ASSERT_EQ(service_.post("/api/workers", {{"name", name}}).status, 201);
  // Worker 3 is "Pēteris", the third one added; once inactive, he is missing from the start-up
  // state.
  ASSERT_EQ(service_.put("/api/workers/3", {{"active", 0}}).status, 200);
  ASSERT_EQ(service_.post("/api/catalog_groups", {{"name", "santehnika"}, {"prefix", "SANT"}}).status, 201);
  ASSERT_EQ(service_.post("/api/catalog_groups", {{"name", "Elektrība"}, {"prefix", "EL"}}).status, 201);
  for (const char* code : {"SANT.2", "SANT.10", "SANT.1"}) {
    ASSERT_EQ(service_.post("/api/catalog", {{"group_id", 1}, {"code", code}, {"name", "n"}, {"unit", "u"}}).status,
              201);
  }
  ASSERT_EQ(service_.put("/api/catalog/3", {{"active", 0}}).status, 200);  // SANT.1 paused
  service_.sql("UPDATE catalog SET use_count = 5 WHERE code = 'SANT.2'");

  Json state = bootstrap();
  // Takes one text field from each row, in row order.
  auto column = [](const Json& rows, const char* name) {
    std::vector<std::string> values;
    for (const auto& row : rows) values.push_back(row[name]);
    return values;
  };
  EXPECT_EQ(column(state["objects"], "name"), (std::vector<std::string>{"anbārs", "Birojs", "zeme"}));
  EXPECT_EQ(keys_of(state["objects"][0]), (std::vector<std::string>{"id", "name", "created_at"}));
  EXPECT_EQ(column(state["workers"], "name"), (std::vector<std::string>{"anna", "Zane"}));
  EXPECT_EQ(keys_of(state["workers"][0]), (std::vector<std::string>{"id", "name", "active", "created_at"}));
  EXPECT_EQ(column(state["groups"], "name"), (std::vector<std::string>{"Elektrība", "santehnika"}));
  EXPECT_EQ(state["groups"][0]["item_count"], 0);
  // The paused SANT.1 is counted too.
  EXPECT_EQ(state["groups"][1]["item_count"], 3);
  // Active first, then by code: the use count plays no part here, unlike GET /api/catalog.
  EXPECT_EQ(column(state["catalog"], "code"), (std::vector<std::string>{"SANT.10", "SANT.2", "SANT.1"}));
  std::vector<std::string> listed;
  for (const auto& row : service_.get("/api/catalog").json()) listed.push_back(row["code"]);
  // Here the use count of 5 lifts SANT.2 above SANT.10, and the paused SANT.1 is last again.
  EXPECT_EQ(listed, (std::vector<std::string>{"SANT.2", "SANT.10", "SANT.1"}));
  EXPECT_TRUE(state["works"].is_array());
}

}  // namespace
}  // namespace korvo
