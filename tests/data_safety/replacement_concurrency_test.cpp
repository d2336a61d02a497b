// Restores and imports while clients keep saving work records: the live file
// stays sound, no save fails because data is being replaced, and every save
// that was answered 201 is either in the live database afterwards or in the
// safety backup of a replacement that came after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "tests/data_safety/safety_fixtures.hpp"

namespace korvo::testing::safety {
namespace {

// One log per client thread. Only that thread writes to it, and the test reads it after joining.
struct ClientLog {
  std::vector<std::string> answered;  // addresses answered 201
  std::vector<std::string> refused;   // every other answer
};

TEST_F(SafetyTest, ReplacementsWhileRecordsAreSavedLoseNoAnsweredSave) {
  KORVO_NEED_PROGRAMS("python3");
  seed_all_tables();
  auto archive = service().request("POST", "/api/backups");
  ASSERT_EQ(archive.status, 201) << archive.body;
  std::string archive_name = archive.json()["backup"]["name"];
  std::string exported = service().get("/api/export").body;

  constexpr int CLIENTS = 6;
  std::atomic<bool> stop{false};
  std::atomic<int> saves{0};  // answered so far, by all clients
  std::vector<ClientLog> logs(CLIENTS);
  std::vector<std::thread> clients;
  for (int i = 0; i < CLIENTS; ++i) {
    clients.emplace_back([&, i] {
      for (int n = 0; !stop; ++n) {
        std::string address = "Klients " + std::to_string(i) + ", ieraksts " + std::to_string(n);
        Response answer = service().post("/api/works", work_request(address));
        if (answer.status == 201) {
          logs[i].answered.push_back(address);
          ++saves;
        } else {
          logs[i].refused.push_back(std::to_string(answer.status) + " " + answer.body);
        }
      }
    });
  }

  // Before each replacement and after the last, the clients get saves
  // answered: every replacement falls among saves in flight.
  auto pause = [&] {
    int before = saves;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (saves < before + CLIENTS && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(saves, before + CLIENTS) << "the saves stalled";
  };
  pause();
  for (int round = 0; round < 3; ++round) {
    Response restored = service().request("POST", "/api/backups/" + archive_name + "/restore");
    EXPECT_EQ(restored.status, 200) << "restore: " << restored.body;
    pause();
    Response imported = service().request("POST", "/api/import", exported);
    EXPECT_EQ(imported.status, 200) << "import: " << imported.body;
    pause();
  }
  stop = true;
  for (auto& client : clients) client.join();

  std::size_t answered = 0;
  for (const auto& log : logs) {
    answered += log.answered.size();
    for (const auto& refusal : log.refused) ADD_FAILURE() << "a save failed: " << refusal;
  }
  EXPECT_GT(answered, 0u);

  {
    store::ClosingConnection c = korvo::testing::test_db().connect();
    EXPECT_EQ(c.query_one("PRAGMA integrity_check")->at("integrity_check"), "ok");
  }
  std::vector<fs::path> archives;
  for (const auto& name : backup_files()) archives.push_back(backups() / name);
  std::vector<std::string> found = addresses_read_by_python({db()}, archives);
  std::set<std::string> kept(found.begin(), found.end());
  for (const auto& log : logs) {
    for (const auto& address : log.answered) {
      EXPECT_TRUE(kept.count(address)) << address << " was answered 201 and is in neither the live database "
                                       << "nor a safety backup";
    }
  }
  EXPECT_FALSE(fs::exists(db().parent_path() / "korvo.restore.tmp"));
  EXPECT_EQ(leftover_temp_dirs(), 0);
}

}  // namespace
}  // namespace korvo::testing::safety
