// The catalog-group routes over a real server: create and change refusals,
// the prefix that is locked while the group holds entries, renames that reach
// the entries, the delete rule, and the UNIQUE guard behind the duplicate tests.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "korvo/server/store/connection.hpp"
#include "tests/support/test_service.hpp"

namespace korvo {
namespace {

using json::Json;
using testing::Response;

// A prefix that is absent or null gets this message as well, not one of its own.
const std::string PREFIX_MESSAGE = "Grupas prefiksā drīkst izmantot A–Z, ciparus, _ un -. Maksimums 12 zīmes.";
// The answer when the duplicate test finds the prefix before anything is written; a clash caught
// by the UNIQUE constraint has other wording, as the concurrent test shows.
const std::string PREFIX_TAKEN = "Šāds prefikss jau tiek izmantots. Izvēlies citu prefiksu.";
const std::string NAME_TAKEN = "Šāds grupas nosaukums jau eksistē.";

// One refused request with its expected answer. The loops send the body themselves; expect_refusal
// looks only at status and message, so a direct call can leave the body empty.
struct Refusal {
  Json body;
  int status;
  std::string message;
};

class CatalogGroups : public ::testing::Test {
 protected:
  // Returns the new id, or 0 when the answer has none, after the status check has recorded the
  // failure.
  std::int64_t add_group(const std::string& name, const std::string& prefix) {
    Response answer = service_.post("/api/catalog_groups", {{"name", name}, {"prefix", prefix}});
    EXPECT_EQ(answer.status, 201) << answer.body;
    return answer.json().value("id", std::int64_t{0});
  }

  // No code is sent, so the server numbers the entry itself. The group must already exist.
  std::int64_t add_entry(std::int64_t group_id, const std::string& name) {
    Response answer = service_.post("/api/catalog", {{"group_id", group_id}, {"name", name}, {"unit", "gab."}});
    EXPECT_EQ(answer.status, 201) << answer.body;
    return answer.json().value("id", std::int64_t{0});
  }

  // Asks the server on each call, so names and counts are those after the latest change.
  Json groups() { return service_.get("/api/catalog_groups").json(); }

  // Comparing the whole object means a refusal may carry nothing but its message.
  void expect_refusal(const Response& answer, const Refusal& expected) {
    EXPECT_EQ(answer.status, expected.status) << answer.body;
    EXPECT_EQ(answer.json(), Json({{"error", expected.message}}));
  }

  testing::TestService service_;
};

TEST_F(CatalogGroups, CreateAnswersTheNewGroupAndListsByName) {
  // The name loses its outer spaces and the prefix also becomes upper case: "el-1" is stored as
  // EL-1.
  Response answer = service_.post("/api/catalog_groups", {{"name", "  Elektrība "}, {"prefix", "el-1"}});
  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(answer.body, R"({"id": 1, "name": "Elektrība", "prefix": "EL-1", "item_count": 0})");

  // Groups get the ids 1, 2 and 3 in an order that is not alphabetical, so the list below cannot
  // pass by being sorted by id. The entries go to id 2, "santehnika".
  add_group("santehnika", "SANT");
  add_group("Apkure", "APK");
  add_entry(2, "Izlietne");
  add_entry(2, "Vanna");

  Json list = groups();
  // The indexes below need three rows, so a shorter list ends the test here.
  ASSERT_EQ(list.size(), 3u);
  std::vector<std::string> keys;
  for (const auto& item : list[0].items()) keys.push_back(item.key());
  // Compared with the create answer, a listed group also has the two time stamps, placed before
  // item_count.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "prefix", "created_at", "updated_at", "item_count"}));
  EXPECT_EQ(list[0]["name"], "Apkure");
  EXPECT_EQ(list[1]["name"], "Elektrība");
  EXPECT_EQ(list[2]["name"], "santehnika");
  EXPECT_EQ(list[0]["item_count"], 0);
  EXPECT_EQ(list[2]["item_count"], 2);
  EXPECT_EQ(list[0]["created_at"], list[0]["updated_at"]);
}

TEST_F(CatalogGroups, CreateRefusals) {
  // Holds the prefix and the name that the two 409 rows run into.
  add_group("Santehnika", "SANT");
  // ABCDEFGHIJKLM has 13 characters, one over the limit of 12. Spaces inside a prefix are dropped
  // as well, so " s ant" becomes SANT and clashes. The row with the repeated name uses the free
  // prefix SA, otherwise the prefix clash would answer in its place.
  const std::vector<Refusal> cases = {
      {Json::object(), 400, PREFIX_MESSAGE},
      {{{"name", ""}, {"prefix", nullptr}}, 400, PREFIX_MESSAGE},  // the prefix is tested first
      {{{"name", "X"}, {"prefix", "ABCDEFGHIJKLM"}}, 400, PREFIX_MESSAGE},
      {{{"name", " \t "}, {"prefix", "X"}}, 400, "Grupas nosaukums ir obligāts."},
      {{{"name", "Cits"}, {"prefix", " s ant"}}, 409, PREFIX_TAKEN},
      {{{"name", "SANTEHNIKA"}, {"prefix", "SA"}}, 409, NAME_TAKEN},
      {{{"name", 5}, {"prefix", "Q"}}, 400, "Laukā \"name\" jābūt tekstam."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump_api(c.body));
    expect_refusal(service_.post("/api/catalog_groups", c.body), c);
  }
  // Only the group made at the start exists, so nothing refused was stored.
  EXPECT_EQ(groups().size(), 1u);
}

TEST_F(CatalogGroups, ChangeRules) {
  // The first group gets an entry, which locks its prefix; the second stays empty to show that the
  // lock depends on entries.
  std::int64_t sant = add_group("Santehnika", "SANT");
  std::int64_t empty = add_group("Elektrība", "EL");
  add_entry(sant, "Izlietne");

  // SAN is well formed and free, so only the lock can refuse it. "Ē" and null get the format
  // message although the group holds an entry, which shows that the format is tested before the
  // lock.
  const std::vector<Refusal> refused = {
      {{{"prefix", "SAN"}}, 409, "Grupas prefiksu nevar mainīt, kamēr grupā ir kataloga ieraksti."},
      {{{"prefix", "Ē"}}, 400, PREFIX_MESSAGE},
      {{{"prefix", nullptr}}, 400, PREFIX_MESSAGE},
      {{{"name", "elektrība"}}, 409, NAME_TAKEN},  // differs only in the case of A–Z
      {{{"name", nullptr}}, 400, "Laukā \"name\" jābūt tekstam."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(json::dump_api(c.body));
    expect_refusal(service_.put("/api/catalog_groups/" + std::to_string(sant), c.body), c);
  }
  // The group without entries is not locked, so this request gets as far as the duplicate test.
  // The empty braces stand for the body, which expect_refusal does not read.
  expect_refusal(service_.put("/api/catalog_groups/" + std::to_string(empty), {{"prefix", "sant"}}),
                 {{}, 409, PREFIX_TAKEN});
  expect_refusal(service_.put("/api/catalog_groups/99", Json::object()), {{}, 404, "Grupa nav atrasta."});

  // Same prefix in other letter case, or no prefix key at all, is no change.
  for (const Json& body : {Json{{"prefix", "sant"}}, Json::object(), Json{{"name", "Santehnika"}}}) {
    SCOPED_TRACE(json::dump_api(body));
    Response answer = service_.put("/api/catalog_groups/" + std::to_string(sant), body);
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, R"({"ok": true})");
  }
  // A group without entries may take a new prefix.
  EXPECT_EQ(service_.put("/api/catalog_groups/" + std::to_string(empty), {{"prefix", " elek "}}).status, 200);
  // Sorted by name, Elektrība comes before Santehnika, so index 0 is the group created second. Its
  // " elek " was trimmed and put in upper case.
  Json list = groups();
  EXPECT_EQ(list[0]["prefix"], "ELEK");
  EXPECT_EQ(list[1]["prefix"], "SANT");
}

// Entries in a second group show that a rename touches only its own group.
TEST_F(CatalogGroups, RenameReachesTheEntries) {
  std::int64_t sant = add_group("Santehnika", "SANT");
  std::int64_t other = add_group("Elektrība", "EL");
  add_entry(sant, "Izlietne");
  add_entry(sant, "Vanna");
  add_entry(other, "Kabelis");

  ASSERT_EQ(service_.put("/api/catalog_groups/" + std::to_string(sant), {{"name", " Ūdensapgāde "}}).status, 200);
  for (const auto& entry : service_.get("/api/catalog").json()) {
    SCOPED_TRACE(json::dump_api(entry));
    // The expected name is chosen by group id, so one loop checks both the renamed entries and
    // those that must stay as they were.
    EXPECT_EQ(entry["group_name"], entry["group_id"] == sant ? "Ūdensapgāde" : "Elektrība");
  }

  // White space as the name stores an empty name, and the entries follow it too.
  ASSERT_EQ(service_.put("/api/catalog_groups/" + std::to_string(sant), {{"name", "   "}}).status, 200);
  // An empty name sorts before Elektrība, which puts the renamed group at index 0.
  EXPECT_EQ(groups()[0]["name"], "");
  EXPECT_EQ(service_.get("/api/catalog?q=izlietne").json()[0]["group_name"], "");
}

TEST_F(CatalogGroups, DeleteOnlyWithoutEntries) {
  std::int64_t sant = add_group("Santehnika", "SANT");
  std::int64_t entry = add_entry(sant, "Izlietne");
  // The entry is paused first, so the refusal below rests on the entry existing and not on it
  // being active.
  ASSERT_EQ(service_.put("/api/catalog/" + std::to_string(entry), {{"active", 0}}).status, 200);

  // A paused entry still holds the group.
  Response refused = service_.del("/api/catalog_groups/" + std::to_string(sant));
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.json()["error"],
            "Grupu nevar dzēst, jo tajā ir kataloga ieraksti. Vispirms pārvietojiet vai izdzēsiet neizmantotos "
            "ierakstus. Ja ieraksts jau izmantots saglabātā darbā, to var tikai deaktivizēt/pauzēt.");
  EXPECT_EQ(groups().size(), 1u);

  // The entry was never used in a work record, so it can be deleted, and that frees the group.
  ASSERT_EQ(service_.del("/api/catalog/" + std::to_string(entry)).status, 200);
  Response deleted = service_.del("/api/catalog_groups/" + std::to_string(sant));
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"ok": true})");
  EXPECT_TRUE(groups().empty());

  // An unknown id answers like a successful delete, whereas changing an unknown group gives 404.
  Response missing = service_.del("/api/catalog_groups/777");
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.body, R"({"ok": true})");
}

// Requests that pass the duplicate test together: the UNIQUE constraint lets
// one through and the others answer 409, storing nothing.
TEST_F(CatalogGroups, ConcurrentDuplicatesStoreOneGroup) {
  constexpr int kRequests = 8;
  // Sized before the threads start: each thread writes only its own element and the vector never
  // grows, so the writes need no lock.
  std::vector<Response> answers(kRequests);
  std::vector<std::thread> threads;
  // Holds the threads back until all of them exist. Without it the first request could finish
  // before the last thread starts, and the requests would hardly overlap.
  std::atomic<bool> go{false};
  for (int i = 0; i < kRequests; ++i) {
    // The index is copied because the loop changes it while threads are running. The other
    // variables are taken by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      // The names differ, so the shared prefix is the only possible clash.
      answers[i] = service_.post("/api/catalog_groups", {{"name", "Grupa " + std::to_string(i)}, {"prefix", "SAME"}});
    });
  }
  go = true;
  // The answers may be read only after every thread has ended.
  for (auto& thread : threads) thread.join();

  int created = 0;
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.body);
    if (answer.status == 201) {
      ++created;
      continue;
    }
    EXPECT_EQ(answer.status, 409);
    std::string message = answer.json().value("error", "");
    // Timing decides the wording: a request that comes late finds the stored prefix in the
    // duplicate test, while one that passed that test is stopped by the constraint. Both are
    // correct here.
    EXPECT_TRUE(message == PREFIX_TAKEN ||
                message == "Šāds kataloga grupas prefikss jau tiek izmantots. Izvēlies citu prefiksu.");
  }
  // Which thread wins is open, but exactly one must, and the list has to agree with the answers.
  EXPECT_EQ(created, 1);
  EXPECT_EQ(groups().size(), 1u);
}

}  // namespace
}  // namespace korvo
