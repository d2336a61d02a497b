// The customer register over a real server: the customer object with its
// masked personal code, refusals, search and paging, the objects linked to
// a customer (and the customer an object suggests), a work record's
// customer beside an unchanged work record, and deletion.
#include <gtest/gtest.h>

#include "korvo/server/store/connection.hpp"
#include "tests/support/test_service.hpp"

namespace korvo {
namespace {

using json::Json;
using testing::Response;

// The keys come in the order the object yields them, so comparing the result checks the field
// order as well as which fields are there.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Keeps the order of the answer, so that the tests can check sorting and paging by comparing ids.
std::vector<std::int64_t> ids_of(const Json& customers) {
  std::vector<std::int64_t> ids;
  for (const auto& customer : customers) ids.push_back(customer["id"].get<std::int64_t>());
  return ids;
}

// GoogleTest builds a new fixture for each test, so each one has its own service_. The totals and
// whole listings expected below count on no customers but those the test itself created.
class CustomersApi : public ::testing::Test {
 protected:
  // Uses EXPECT because the ASSERT macros cannot stand in a function that returns a value. When
  // the answer holds no id the result is 0, and the printed body tells why the creation was
  // refused.
  std::int64_t create(const Json& body) {
    Response answer = service_.post("/api/customers", body);
    EXPECT_EQ(answer.status, 201) << answer.body;
    return answer.json().value("id", std::int64_t{0});
  }
  // Does not check the status, and neither does create_work: a refused request shows only when its
  // id is read.
  std::int64_t create_object(const std::string& name) {
    return service_.post("/api/objects", {{"name", name}}).json()["id"].get<std::int64_t>();
  }
  std::int64_t create_work(const std::string& address) {
    return service_.post("/api/works", testing::work_request(address)).json()["id"].get<std::int64_t>();
  }
  // The query is appended as it stands, so it brings its own "?" and must already be
  // percent-encoded. An empty query asks for the plain listing.
  Json search(const std::string& query) {
    Response answer = service_.get("/api/customers" + query);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }

  testing::TestService service_;
};

// The request carries blanks around the name and the email, a blank within the personal code and a
// field the register does not know. The answer must show the trimmed values, and of the code only
// its last two digits.
TEST_F(CustomersApi, CustomerObjectShowsThePersonalCodeOnlyWhenAsked) {
  Response created = service_.post("/api/customers", {{"name", "  Ēriks Ozols "},
                                                      {"personal_code", "010190 12345"},
                                                      {"address", "Rīga, Lāčplēša iela 5"},
                                                      {"email", " eriks@pasts.lv "},
                                                      {"phone", "+371 20000000"},
                                                      {"notes", "Zvanīt vakarā"},
                                                      {"unknown", "ignored"}});
  ASSERT_EQ(created.status, 201) << created.body;
  Json customer = created.json();
  // The whole list is compared, so a field added, dropped or moved fails here, as does the
  // "unknown" one if it got through.
  EXPECT_EQ(keys_of(customer),
            (std::vector<std::string>{"id", "name", "reg_number", "personal_code", "address", "email", "phone", "notes",
                                      "created_at", "updated_at", "personal_code_masked", "object_ids"}));
  EXPECT_EQ(customer["name"], "Ēriks Ozols");
  EXPECT_EQ(customer["reg_number"], "");
  EXPECT_EQ(customer["personal_code"], "******-***45");
  EXPECT_EQ(customer["personal_code_masked"], true);
  EXPECT_EQ(customer["email"], "eriks@pasts.lv");
  EXPECT_EQ(customer["object_ids"], Json::array());

  std::string path = "/api/customers/" + std::to_string(customer["id"].get<std::int64_t>());
  // A plain read must equal the answer to the creation in every field, the masked code included.
  EXPECT_EQ(service_.get(path).json(), customer);
  Json revealed = service_.get(path + "?reveal=1").json();
  // Sent as "010190 12345" and stored with a dash, so the form of the code does not depend on how
  // it was typed.
  EXPECT_EQ(revealed["personal_code"], "010190-12345");
  EXPECT_EQ(revealed["personal_code_masked"], false);
  EXPECT_EQ(search("?q=ozols")["customers"][0]["personal_code"], "******-***45") << "lists never reveal it";

  // A customer without a code has nothing to mask.
  Json firm = service_.post("/api/customers", {{"name", "SIA Koks"}, {"reg_number", "40003123456"}}).json();
  EXPECT_EQ(firm["personal_code"], "");
  EXPECT_EQ(firm["personal_code_masked"], false);

  // The second id is too large for 64 bits; it must count as a customer that does not exist, not
  // as a malformed request.
  for (const std::string missing : {"/api/customers/999", "/api/customers/99999999999999999999999"}) {
    Response answer = service_.get(missing);
    EXPECT_EQ(answer.status, 404) << missing;
    EXPECT_EQ(answer.json(), Json({{"error", "Klients nav atrasts."}}));
  }
}

// A field missing from the body keeps its value, while one sent as an empty string is cleared: the
// name stays and the phone goes.
TEST_F(CustomersApi, ChangesKeepWhatTheBodyLeavesOut) {
  std::int64_t id = create({{"name", "Anna Kalniņa"}, {"personal_code", "010190-12345"}, {"phone", "20000000"}});
  std::string path = "/api/customers/" + std::to_string(id);
  Response changed = service_.put(path, {{"address", "Cēsis"}, {"phone", ""}});
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.json()["name"], "Anna Kalniņa");
  EXPECT_EQ(changed.json()["address"], "Cēsis");
  EXPECT_EQ(changed.json()["phone"], "");
  // Read with reveal, since the masked form would look the same whether the full code or its mask
  // had been stored.
  EXPECT_EQ(service_.get(path + "?reveal=1").json()["personal_code"], "010190-12345")
      << "a masked code is never written back";
}

// The last member of a case is the field the answer must name; the 404 case has none, as it
// concerns the customer and not a field. A name of blanks counts as missing, the number 7 is not
// turned into text, and 201 letters are one more than allowed.
TEST_F(CustomersApi, RefusalsNameTheField) {
  std::int64_t id = create({{"name", "SIA Koks"}});
  const std::string path = "/api/customers/" + std::to_string(id);
  const std::vector<testing::Refusal> cases = {
      {"POST", "/api/customers", Json::object(), 400, "Klienta nosaukums ir obligāts.", "name"},
      {"POST", "/api/customers", {{"name", "  "}}, 400, "Klienta nosaukums ir obligāts.", "name"},
      {"POST", "/api/customers", {{"name", 7}}, 400, "Laukā \"name\" jābūt tekstam.", "name"},
      {"POST",
       "/api/customers",
       {{"name", std::string(201, 'a')}},
       400,
       "Lauks \"name\" nedrīkst pārsniegt 200 rakstzīmes.",
       "name"},
      {"POST", "/api/customers", {{"name", "X"}, {"email", "x@"}}, 400, "E-pasta adrese nav pareiza.", "email"},
      {"POST", "/api/customers", {{"name", "X"}, {"phone", "nav"}}, 400, "Tālruņa numurs nav pareizs.", "phone"},
      {"POST",
       "/api/customers",
       {{"name", "X"}, {"personal_code", "12345"}},
       400,
       "Personas kodam jābūt 11 cipariem (XXXXXX-XXXXX).",
       "personal_code"},
      {"PUT", path, {{"name", ""}}, 400, "Klienta nosaukums ir obligāts.", "name"},
      {"PUT", "/api/customers/999", {{"notes", "x"}}, 404, "Klients nav atrasts."},
  };
  testing::expect_refusals(service_, cases);
  // Only the customer created at the start is counted, so none of the refused POST requests stored
  // anything. The next line checks the same for the refused PUT.
  EXPECT_EQ(search("")["total"], 1);
  EXPECT_EQ(service_.get(path).json()["name"], "SIA Koks");
}

// Names match by any part, with case and marks ignored. A registration number is found by its
// first digits too, a personal code only by all eleven. The third customer carries "ozols" in her
// notes, so a search that read the notes would return her beside the second.
TEST_F(CustomersApi, SearchByNameOrNumberIgnoresCaseAndMarks) {
  std::int64_t berzins = create({{"name", "SIA Bērziņš un dēli"}, {"reg_number", "40003123456"}});
  std::int64_t ozols = create({{"name", "Ēriks Ozols"}, {"personal_code", "010190-12345"}});
  std::int64_t kalnina = create({{"name", "ANNA KALNIŅA"}, {"notes", "ozols"}});
  struct Case {
    std::string query;
    std::vector<std::int64_t> ids;  // by name
  };
  // A "+" in a query stands for a blank. "4000+312-3456" therefore arrives as "4000 312-3456" and
  // matches 40003123456 once blank and dash are dropped, and "?q=+" is a search for nothing, which
  // lists everyone.
  const std::vector<Case> cases = {
      {"", {kalnina, ozols, berzins}},
      {"?q=berzins", {berzins}},
      {"?q=B%C4%92RZI%C5%85%C5%A0", {berzins}},  // BĒRZIŅŠ
      {"?q=%C4%93riks", {ozols}},                // ēriks
      {"?q=kalnina", {kalnina}},
      {"?q=ozols", {ozols}},  // notes are not searched
      {"?q=400031", {berzins}},
      {"?q=4000+312-3456", {berzins}},
      {"?q=01019012345", {ozols}},
      {"?q=010190-12345", {ozols}},
      // A part of a masked personal code never finds it: the digits stay hidden.
      {"?q=90123", {}},
      {"?q=0101901234", {}},
      {"?q=90-12", {}},
      {"?q=nav+tada", {}},
      {"?q=+", {kalnina, ozols, berzins}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Json answer = search(c.query);
    EXPECT_EQ(ids_of(answer["customers"]), c.ids);
    // The total counts all matches, not the page; the two agree here because three customers fit
    // well within the default limit of 50.
    EXPECT_EQ(answer["total"], c.ids.size());
  }
}

TEST_F(CustomersApi, ListedInLatvianAlphabeticalOrder) {
  // Byte order would put "Čakste" and "Ēriks" after "Zariņš".
  std::int64_t zarins = create({{"name", "Zariņš"}});
  std::int64_t cakste = create({{"name", "Čakste"}});
  std::int64_t eriks = create({{"name", "Ēriks"}});
  std::int64_t cukurs = create({{"name", "cukurs"}});
  std::int64_t dace = create({{"name", "Dace"}});
  // "cukurs" comes before "Čakste" because Č is a letter of its own after C. With the marks simply
  // dropped, "Cakste" would come first, and in byte order the lower-case "cukurs" would follow
  // "Dace".
  EXPECT_EQ(ids_of(search("")["customers"]), (std::vector<std::int64_t>{cukurs, cakste, dace, eriks, zarins}));

  std::int64_t house = create_object("Māja");
  // Linked in the reverse of the alphabetical order, and "Zariņš" also has the lowest id, so
  // neither the order of linking nor that of the ids can pass for the order by name checked below.
  for (std::int64_t id : {zarins, cakste, cukurs}) {
    ASSERT_EQ(service_.put("/api/customers/" + std::to_string(id) + "/objects", {{"object_ids", Json::array({house})}})
                  .status,
              200);
  }
  Json suggestion = service_.get("/api/objects/" + std::to_string(house) + "/customer").json();
  // The suggested customer is the first of the list by name, not the one linked first or last.
  EXPECT_EQ(suggestion["customer"]["id"], cukurs);
  EXPECT_EQ(ids_of(suggestion["customers"]), (std::vector<std::int64_t>{cukurs, cakste, zarins}));
}

// The names are created in alphabetical order, so the position in `ids` is also the position in
// the listing: limit 2 and offset 1 skip "A" and give "B" and "C", ids[1] and ids[2].
TEST_F(CustomersApi, PagesOfTheListing) {
  std::vector<std::int64_t> ids;
  for (const char* name : {"A", "B", "C", "D", "E"}) ids.push_back(create({{"name", name}}));
  Json page = search("?limit=2&offset=1");
  EXPECT_EQ(ids_of(page["customers"]), (std::vector<std::int64_t>{ids[1], ids[2]}));
  EXPECT_EQ(page["total"], 5);
  EXPECT_EQ(page["limit"], 2);
  EXPECT_EQ(page["offset"], 1);
  // Offset 4 leaves only "E". An offset past the end gives an empty list, not an error.
  EXPECT_EQ(search("?offset=4")["customers"].size(), 1u);
  EXPECT_EQ(search("?offset=9")["customers"], Json::array());
  EXPECT_EQ(search("")["limit"], 50);

  // Values outside the range are refused, not moved to the nearest allowed one: 501 does not
  // become a smaller limit. An offset must be a whole number, so 1.5 is refused too.
  for (const std::string query : {"?limit=0", "?limit=501", "?limit=abc", "?limit=-1", "?offset=-1", "?offset=1.5"}) {
    SCOPED_TRACE(query);
    Response answer = service_.get("/api/customers" + query);
    EXPECT_EQ(answer.status, 400);
    // Cuts the parameter name out of the query for the expected message: in "?limit=0" the "=" is
    // at position 6, so five characters from position 1 give "limit".
    std::string name = query.substr(1, query.find('=') - 1);
    EXPECT_EQ(answer.json(), Json({{"error", "Nederīgs " + name + " parametrs."}}));
  }
}

// An object can have several customers and a customer several objects. "Zeta" is created and
// linked before "Alfa", so only an order by name puts "Alfa" first for the garage they share.
TEST_F(CustomersApi, ObjectsLinkedToACustomerSuggestIt) {
  std::int64_t house = create_object("Māja");
  std::int64_t garage = create_object("Garāža");
  std::int64_t shed = create_object("Šķūnis");
  std::int64_t zeta = create({{"name", "Zeta"}});
  std::int64_t alfa = create({{"name", "Alfa"}});

  Response linked = service_.put("/api/customers/" + std::to_string(zeta) + "/objects",
                                 {{"object_ids", Json::array({garage, house, garage})}});
  ASSERT_EQ(linked.status, 200) << linked.body;
  // The garage was sent twice and is kept once. The answer follows neither the order sent nor the
  // names, which would both put "Garāža" before "Māja".
  EXPECT_EQ(linked.json()["object_ids"], Json::array({house, garage}));
  // Linking the garage to a second customer must not take it from the first; the list checked for
  // the garage below holds both.
  ASSERT_EQ(service_.put("/api/customers/" + std::to_string(alfa) + "/objects", {{"object_ids", Json::array({garage})}})
                .status,
            200);

  Json suggestion = service_.get("/api/objects/" + std::to_string(house) + "/customer").json();
  EXPECT_EQ(suggestion["object_id"], house);
  EXPECT_EQ(suggestion["customer"]["id"], zeta);
  EXPECT_EQ(ids_of(suggestion["customers"]), (std::vector<std::int64_t>{zeta}));
  suggestion = service_.get("/api/objects/" + std::to_string(garage) + "/customer").json();
  EXPECT_EQ(suggestion["customer"]["id"], alfa) << "the first by name";
  EXPECT_EQ(ids_of(suggestion["customers"]), (std::vector<std::int64_t>{alfa, zeta}));
  // An object without customers still answers, with null and an empty list; only an object that
  // does not exist gives 404.
  suggestion = service_.get("/api/objects/" + std::to_string(shed) + "/customer").json();
  EXPECT_TRUE(suggestion["customer"].is_null());
  EXPECT_EQ(suggestion["customers"], Json::array());
  EXPECT_EQ(service_.get("/api/objects/999/customer").status, 404);

  struct Case {
    std::string target;
    Json body;
    int status;
    std::string message;
  };
  const std::string path = "/api/customers/" + std::to_string(zeta) + "/objects";
  // An unknown id in the body is a 400 that names the id, an unknown customer in the path a 404. A
  // missing list is refused like a wrong one, so leaving it out cannot be taken for an empty list.
  const std::vector<Case> refused = {
      {path, {{"object_ids", Json::array({house, 999})}}, 400, "Objekts nav atrasts (id 999)."},
      {path, {{"object_ids", "1"}}, 400, "Laukā \"object_ids\" jābūt objektu identifikatoru sarakstam."},
      {path, Json::object(), 400, "Laukā \"object_ids\" jābūt objektu identifikatoru sarakstam."},
      {path, {{"object_ids", Json::array({"x"})}}, 400, "Laukā \"object_ids\" jābūt veselam skaitlim."},
      {"/api/customers/999/objects", {{"object_ids", Json::array()}}, 404, "Klients nav atrasts."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(json::dump_api(c.body));
    Response answer = service_.put(c.target, c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // Compares the whole answer, so these refusals must carry the message alone, without a field
    // name beside it.
    EXPECT_EQ(answer.json(), Json({{"error", c.message}}));
  }
  // The first refused list began with a valid object; the links must be as before, with nothing of
  // that list applied.
  EXPECT_EQ(service_.get("/api/customers/" + std::to_string(zeta)).json()["object_ids"], Json::array({house, garage}));

  // A deleted object leaves the customer's list.
  ASSERT_EQ(service_.del("/api/objects/" + std::to_string(house)).status, 200);
  EXPECT_EQ(service_.get("/api/customers/" + std::to_string(zeta)).json()["object_ids"], Json::array({garage}));
}

TEST_F(CustomersApi, WorkRecordNamesItsCustomerBesideAnUnchangedRecord) {
  std::int64_t work = create_work("Rīga, Brīvības iela 1");
  std::int64_t customer = create({{"name", "SIA Koks"}, {"personal_code", "010190-12345"}});
  std::string path = "/api/works/" + std::to_string(work) + "/customer";
  // These three answers are taken after the customer is created but before the work names it, so a
  // difference later could come only from the naming. They are kept as raw text, which also
  // catches a change in key order or spacing.
  std::string record_before = service_.get("/api/works/" + std::to_string(work)).body;
  std::string listing_before = service_.get("/api/works").body;
  std::string qr_before = service_.get("/api/works/" + std::to_string(work) + "/qr").body;

  // A work without a customer answers with null. This is compared as text too, so the order of the
  // keys and the blanks count.
  EXPECT_EQ(service_.get(path).body, R"({"work_id": )" + std::to_string(work) + R"(, "customer": null})");
  Response named = service_.put(path, {{"customer_id", customer}});
  ASSERT_EQ(named.status, 200) << named.body;
  EXPECT_EQ(named.json()["customer"]["id"], customer);
  EXPECT_EQ(named.json()["customer"]["personal_code"], "******-***45");
  // Reading back gives the same as the answer to the change, with the code masked; reveal works
  // here as it does for the customer itself.
  EXPECT_EQ(service_.get(path).json(), named.json());
  EXPECT_EQ(service_.get(path + "?reveal=1").json()["customer"]["personal_code"], "010190-12345");

  // The record, its listing and its code stay byte for byte as they were.
  EXPECT_EQ(service_.get("/api/works/" + std::to_string(work)).body, record_before);
  EXPECT_EQ(service_.get("/api/works").body, listing_before);
  EXPECT_EQ(service_.get("/api/works/" + std::to_string(work) + "/qr").body, qr_before);

  struct Case {
    std::string method;
    std::string target;
    std::string body;
    int status;
    std::string message;
  };
  // The bodies are raw text, so one table can hold the GET without a body beside the PUT requests.
  // An empty object is refused although null is allowed: a customer is removed from a work only by
  // an explicit null, never by leaving the field out.
  const std::vector<Case> refused = {
      {"PUT", path, R"({"customer_id": 999})", 400, "Klients nav atrasts."},
      {"PUT", path, R"({"customer_id": "x"})", 400, "Laukā \"customer_id\" jābūt veselam skaitlim."},
      {"PUT", path, "{}", 400, "Laukā \"customer_id\" jānorāda klienta identifikators vai null."},
      {"PUT", "/api/works/999/customer", R"({"customer_id": null})", 404, "Darbs nav atrasts."},
      {"GET", "/api/works/999/customer", "", 404, "Darbs nav atrasts."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
    Response answer = service_.request(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_EQ(answer.json(), Json({{"error", c.message}}));
  }
  // The refused requests, the one with an unknown customer among them, left the named customer in
  // place.
  EXPECT_EQ(service_.get(path).json()["customer"]["id"], customer);

  // A named customer cannot be deleted; once the record names none, it can.
  std::string customer_path = "/api/customers/" + std::to_string(customer);
  Response refused_delete = service_.del(customer_path);
  EXPECT_EQ(refused_delete.status, 409);
  // One work names the customer, hence the 1 in the message.
  EXPECT_EQ(refused_delete.json(), Json({{"error", "Klientu nevar dzēst: tas ir norādīts darba ierakstos (1)."}}));
  // The null removes only the link, so the deletion that was refused with 409 can now succeed.
  EXPECT_TRUE(service_.put(path, {{"customer_id", nullptr}}).json()["customer"].is_null());
  Response deleted = service_.del(customer_path);
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"ok": true})");
  EXPECT_EQ(service_.get(customer_path).status, 404);
  EXPECT_EQ(service_.del(customer_path).status, 200) << "a missing customer deletes as nothing";
}

}  // namespace
}  // namespace korvo
