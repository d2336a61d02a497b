// The works listing, written straight from the rows, and its answers shared
// between readers: the text must be exactly what a plain reading of the
// rows gives, and a shared answer must never show a state older than one a
// reader has already been told about.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_service.hpp"

namespace {

using korvo::json::Json;
using korvo::testing::TestService;

Json record(const std::string& address, const std::vector<std::string>& workers) {
  return Json{
      {"address", address},
      {"date", "2025-03-05"},
      {"workers", workers},
      {"items", Json::array({Json{
                    {"code", "EL.1"}, {"name", "Kabelis"}, {"unit", "m"}, {"quantity", 2}, {"unit_price", 1.005}}})},
      {"expenses", Json::array({Json{{"description", "Materiāli"}, {"amount", 3.5}}})},
  };
}

// The listing as a plain reading of the rows gives it: each record newest
// first with its own rows queried one record at a time.
std::string listing_read_plainly(const korvo::store::Database& db) {
  auto c = db.connect();
  c.begin_read();
  Json listed = Json::array();
  for (Json work : c.query("SELECT * FROM works ORDER BY id DESC")) {
    Json id = work["id"];
    Json workers = Json::array();
    for (const Json& row : c.query("SELECT worker_name FROM work_workers WHERE work_id = ? ORDER BY worker_name", {id}))
      workers.push_back(row["worker_name"]);
    work["workers"] = workers;
    work["items"] = c.query("SELECT * FROM work_items WHERE work_id = ? ORDER BY id", {id});
    work["expenses"] = c.query("SELECT * FROM work_expenses WHERE work_id = ? ORDER BY id", {id});
    listed.push_back(work);
  }
  c.commit();
  return korvo::json::dump_api(listed);
}

std::int64_t count_of(const TestService& service) {
  return static_cast<std::int64_t>(service.get("/api/works").json().size());
}

TEST(WorksListing, IsTheRowsAsTheyAreStored) {
  TestService service;
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(service.post("/api/works", record("Rīga " + std::to_string(n), {"Zane", "anna", "Ēriks"})).status, 201);
  }
  // Rows the interface cannot make: children of no record (beyond the last,
  // between two, of a text or fractional id), texts that need escaping,
  // numbers at the edges of their forms, a number where a text belongs.
  auto c = service.db().connect();
  c.execute("PRAGMA foreign_keys = OFF");
  c.execute("DELETE FROM works WHERE id = 2");
  const char* items =
      "INSERT INTO work_items(work_id, catalog_id, code, name, unit, quantity, unit_price, mechanism) VALUES "
      "(99, NULL, 'X', 'after the last', 'm', 1, 1, 0), (2, NULL, 'X', 'of a deleted one', 'm', 1, 1, 0), "
      "('abc', NULL, 'X', 'text id', 'm', 1, 1, 0), (3.5, NULL, 'X', 'fractional id', 'm', 1, 1, 0), "
      "(3, NULL, 'X', 'Pēdiņas \" un \\ ' || char(1) || char(10) || char(9), 'm', 1e-7, 1e300, 1), "
      "(1, NULL, 'X', 12345, 'm', -0.0, 0.1, 0)";
  c.execute(items);
  c.execute("INSERT INTO work_workers VALUES (3, 'Ādams'), (77, 'nobody''s')");
  c.execute("INSERT INTO work_expenses(work_id, description, amount) VALUES (4, '', 1e22), ('x', 'y', 1)");
  c.execute("UPDATE works SET notes = 'Rinda\notra', total = 1e16 WHERE id = 3");
  c.commit();

  auto answer = service.get("/api/works");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(answer.body, listing_read_plainly(service.db()));

  // The start-up state carries the same listing.
  Json state = service.get("/api/bootstrap").json();
  EXPECT_EQ(korvo::json::dump_api(state["works"]), answer.body);
  for (const char* key : {"settings", "objects", "workers", "groups", "catalog", "works"})
    EXPECT_TRUE(state.contains(key)) << key;

  // Without the records, for a page that lists them page by page.
  Json reference = service.get("/api/bootstrap?works=none").json();
  EXPECT_FALSE(reference.contains("works"));
  state.erase("works");
  EXPECT_EQ(reference, state);
}

TEST(WorksListing, EmptyListings) {
  TestService service;
  EXPECT_EQ(service.get("/api/works").body, "[]");
  EXPECT_EQ(service.get("/api/works?q=nekas").body, "[]");
  EXPECT_EQ(service.get("/api/bootstrap").json()["works"], Json::array());
}

// Every way the data changes is seen by the next reader, also when the
// answer before it was shared: the routes, another handle on the file, an
// import.
TEST(WorksListing, SharedAnswerFollowsEveryChange) {
  TestService service;
  ASSERT_EQ(service.post("/api/works", record("Rīga", {"Anna"})).status, 201);
  std::string first = service.get("/api/works").body;
  EXPECT_EQ(service.get("/api/works").body, first);
  std::string exported = service.get("/api/export").body;

  ASSERT_EQ(service.post("/api/works", record("Cēsis", {"Anna"})).status, 201);
  EXPECT_EQ(count_of(service), 2);
  Json changed = record("Valmiera", {"Anna"});
  ASSERT_EQ(service.put("/api/works/2", changed).status, 200);
  EXPECT_NE(service.get("/api/works").body.find("Valmiera"), std::string::npos);
  EXPECT_NE(service.get("/api/works?q=valm").body, "[]");
  service.sql("UPDATE works SET address = 'Tukums' WHERE id = 2");  // not through the service's routes
  EXPECT_EQ(service.get("/api/works?q=valm").body, "[]");
  EXPECT_NE(service.get("/api/bootstrap").body.find("Tukums"), std::string::npos);
  ASSERT_EQ(service.del("/api/works/1").status, 200);
  EXPECT_EQ(count_of(service), 1);

  ASSERT_EQ(service.request("POST", "/api/import", exported).status, 200);
  EXPECT_EQ(service.get("/api/works").body, first);
}

// Readers running beside writers: each writer's next listing holds what it
// was just told was saved, however the answers were shared meanwhile.
TEST(WorksListing, NoReaderSeesAStateOlderThanItsOwnSave) {
  TestService service;
  std::atomic<int> stale{0};
  std::vector<std::thread> clients;
  for (int client = 0; client < 6; ++client) {
    clients.emplace_back([&, client] {
      for (int n = 0; n < 8; ++n) {
        auto saved = service.post("/api/works", record("Klients " + std::to_string(client), {"Anna"}));
        if (saved.status != 201) {
          ++stale;
          continue;
        }
        std::string id = "\"id\": " + saved.json()["id"].dump() + ",";
        if (service.get("/api/works").body.find(id) == std::string::npos) ++stale;
      }
    });
  }
  for (int reader = 0; reader < 4; ++reader) {
    clients.emplace_back([&] {
      for (int n = 0; n < 20; ++n) {
        if (service.get("/api/bootstrap").status != 200) ++stale;
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(stale, 0);
  EXPECT_EQ(count_of(service), 48);
}

}  // namespace
