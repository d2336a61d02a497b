// The worker register over a real server: the list filter, the count of
// historical records (work_workers names under NOCASE), create and change
// refusals, and the delete that only deactivates a worker named in records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo/server/store/connection.hpp"
#include "tests/support/test_service.hpp"

namespace korvo {
namespace {

using json::Json;
using testing::Response;

// Expected with status 409 when a create or a rename would give two workers the same name apart
// from A–Z case.
const std::string INTEGRITY = "Datus neizdevās saglabāt datubāzes integritātes pārbaudes dēļ.";
const std::string NOT_FOUND = "Darbinieks nav atrasts.";

// Workers are added through the API, while work records are written straight into the server's
// database file. That lets a test choose exactly which names a record carries.
class ReferenceWorkers : public ::testing::Test {
 protected:
  // Returns the id the server gave, or 0 when the answer has none. A failed create is recorded but
  // doesn't stop the test, because ASSERT can't be used in a function that returns a value.
  std::int64_t add_worker(const std::string& name) {
    Response answer = service_.post("/api/workers", {{"name", name}});
    EXPECT_EQ(answer.status, 201) << answer.body;
    return answer.json().value("id", std::int64_t{0});
  }

  // A stored work record that names `workers`, written as the work-records API stores it.
  void add_work(const std::vector<std::string>& workers) {
    // A second connection to the file the running server uses, separate from the server's own.
    store::ClosingConnection db(service_.db_path());
    // The counter makes each document_id different within a test: KV-TEST01-2025-1, then
    // KV-TEST01-2025-2.
    db.execute(
        "INSERT INTO works(document_id, work_date, address, created_at, updated_at) "
        "VALUES(?, '2025-03-07', 'Iela 1', 't', 't')",
        {"KV-TEST01-2025-" + std::to_string(++works_)});
    // Read before the loop, because the inserts into work_workers can change the last row id.
    std::int64_t work_id = db.last_insert_rowid();
    for (const auto& name : workers) {
      db.execute("INSERT INTO work_workers(work_id, worker_name) VALUES(?, ?)", {work_id, name});
    }
    // Needed before the test asks the server: rows not yet committed are not visible to another
    // connection.
    db.commit();
  }

  // The query is appended as it stands, so it must be empty or start with "?" and be URL-encoded
  // already. The names keep the order of the answer, which lets the tests check sorting as well.
  std::vector<std::string> names(const std::string& query) {
    std::vector<std::string> found;
    for (const auto& row : service_.get("/api/workers" + query).json()) found.push_back(row["name"]);
    return found;
  }

  testing::TestService service_;
  // Number of records written so far, used for the next document_id.
  int works_ = 0;
};

TEST_F(ReferenceWorkers, ListFilters) {
  add_worker("Zane");
  add_worker("anna");
  std::int64_t left = add_worker("Pēteris");
  ASSERT_EQ(service_.put("/api/workers/" + std::to_string(left), {{"active", 0}}).status, 200);

  const std::vector<std::string> active = {"anna", "Zane"};
  const std::vector<std::string> inactive = {"Pēteris"};
  // "Pēteris" comes after "Zane" because active workers are listed first; names are sorted only
  // within each group, ignoring case.
  const std::vector<std::string> all = {"anna", "Zane", "Pēteris"};
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  // A missing and an empty filter both mean active workers. Words match in any case, and "+ALL+"
  // decodes to " ALL " and is trimmed before the comparison.
  const std::vector<Case> cases = {
      {"", active},
      {"?active=", active},
      {"?active=1", active},
      {"?active=TRUE", active},
      {"?active=Active", active},
      {"?active=0", inactive},
      {"?active=false", inactive},
      {"?active=inactive", inactive},
      {"?active=+ALL+", all},
      {"?active=*", all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(names(c.query), c.expected);
  }
  // A lone "+" decodes to a space and is refused, although an empty value is accepted. "al" shows
  // that the start of a known word is not enough.
  for (const std::string query : {"?active=yes", "?active=+", "?active=2", "?active=al"}) {
    SCOPED_TRACE(query);
    Response refused = service_.get("/api/workers" + query);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json(), Json({{"error", "Nederīgs active filtrs."}}));
  }
}

TEST_F(ReferenceWorkers, RowsCarryHistoricalRecords) {
  add_worker("anna");
  add_work({"Anna", "Zane"});
  add_work({"ANNA"});
  add_work({"Ānna"});  // NOCASE compares A–Z only

  Json list = service_.get("/api/workers").json();
  // "Zane" and "Ānna" stand in records but were never registered, so they add no rows.
  ASSERT_EQ(list.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& item : list[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "active", "created_at", "historical_records"}));
  // "Anna" and "ANNA" match "anna", one record each; "Ānna" doesn't, which leaves 2.
  EXPECT_EQ(list[0]["historical_records"], 2);
}

TEST_F(ReferenceWorkers, CreateAndChangeRefusals) {
  Response created = service_.post("/api/workers", {{"name", "  Anna Bērziņa "}});
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(created.body, R"({"id": 1, "name": "Anna Bērziņa", "active": 1})");
  std::int64_t other = add_worker("Zane");
  const std::string zane = "/api/workers/" + std::to_string(other);
  const std::vector<testing::Refusal> cases = {
      {"POST", "/api/workers", Json::object(), 400, "Darbinieka vārds ir obligāts."},
      {"POST", "/api/workers", {{"name", " \u00a0 "}}, 400, "Darbinieka vārds ir obligāts."},
      {"POST", "/api/workers", {{"name", "ANNA Bērziņa"}}, 409, INTEGRITY},
      {"PUT", zane, {{"active", 2}}, 400, "Nederīgs darbinieka statuss."},
      {"PUT", zane, {{"active", -1}}, 400, "Nederīgs darbinieka statuss."},
      {"PUT", zane, {{"active", "x"}}, 400, "Laukā \"active\" jābūt veselam skaitlim."},
      {"PUT", zane, {{"active", nullptr}}, 400, "Laukā \"active\" jābūt veselam skaitlim."},
      {"PUT", zane, {{"name", "anna bērziņa"}}, 409, INTEGRITY},
      {"PUT", "/api/workers/99", {{"name", "X"}}, 404, NOT_FOUND},
      {"DELETE", "/api/workers/99", Json(), 404, NOT_FOUND},
  };
  testing::expect_refusals(service_, cases);
  // Both names are as they were created, so none of the refused requests left a change behind.
  EXPECT_EQ(names("?active=all"), (std::vector<std::string>{"Anna Bērziņa", "Zane"}));
}

TEST_F(ReferenceWorkers, ChangeValues) {
  std::int64_t id = add_worker("Zane");
  const std::string target = "/api/workers/" + std::to_string(id);
  struct Case {
    Json body;
    std::string name;
    int active;
  };
  // The cases run in turn on one worker, and a field the body leaves out keeps its value from the
  // case before: the rename expects 0 because 0.5 was just cut down to 0. Only outer spaces are
  // trimmed, so "Zane  Ozola" keeps both inner ones. A change accepts an empty name, which a
  // create refuses.
  const std::vector<Case> cases = {
      {{{"active", 0}}, "Zane", 0},    {{{"active", "1"}}, "Zane", 1}, {{{"active", false}}, "Zane", 0},
      {{{"active", true}}, "Zane", 1}, {{{"active", 0.5}}, "Zane", 0}, {{{"name", " Zane  Ozola "}}, "Zane  Ozola", 0},
      {{{"name", ""}}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump_api(c.body));
    Response answer = service_.put(target, c.body);
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, R"({"ok": true})");
    // The filter must be "all", since several cases leave the worker inactive and the default list
    // would then be empty.
    Json row = service_.get("/api/workers?active=all").json()[0];
    EXPECT_EQ(row["name"], c.name);
    EXPECT_EQ(row["active"], c.active);
  }
}

TEST_F(ReferenceWorkers, DeleteDeactivatesAWorkerNamedInRecords) {
  std::int64_t id = add_worker("anna");
  add_work({"Anna"});
  add_work({"ANNA", "Zane"});
  add_work({"anna"});

  const std::string target = "/api/workers/" + std::to_string(id);
  // Three records name her in different case, hence 3; "Zane" in the second one adds nothing.
  const std::string deactivated = R"({"ok": true, "action": "deactivated", "historical_records": 3, )"
                                  R"("worker": {"id": 1, "name": "anna", "active": 0}})";
  Response first = service_.del(target);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, deactivated);
  // Deleting her again gives the same answer: the records still name her, and she stays inactive.
  Response again = service_.del(target);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, deactivated);
  // The row is still there and is only hidden from the default list.
  EXPECT_TRUE(names("").empty());
  EXPECT_EQ(names("?active=0"), std::vector<std::string>{"anna"});
}

TEST_F(ReferenceWorkers, DeleteRemovesAWorkerWithoutRecords) {
  std::int64_t id = add_worker("anna");
  add_work({"Anna"});
  // After a rename the old records carry the old name and no longer count.
  ASSERT_EQ(service_.put("/api/workers/" + std::to_string(id), {{"name", "Anna Ozola"}}).status, 200);

  Response deleted = service_.del("/api/workers/" + std::to_string(id));
  EXPECT_EQ(deleted.status, 200);
  // Records are matched by the name's text, not by an id, so the one naming "Anna" doesn't count
  // for "Anna Ozola". Unlike the deactivated answer, the worker here has no "active" field.
  EXPECT_EQ(deleted.body,
            R"({"ok": true, "action": "deleted", "historical_records": 0, "worker": {"id": 1, "name": "Anna Ozola"}})");
  // Even the unfiltered list is empty, so the row is gone and not just inactive.
  EXPECT_TRUE(names("?active=all").empty());
}

}  // namespace
}  // namespace korvo
