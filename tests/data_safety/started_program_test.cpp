// The data folder as the program korvo-server leaves it, seen from outside
// by its files' rights and its answers: every folder and file there is for
// its owner alone (also a folder an earlier version left open), what a
// killed process left is gone at the next start, and a fresh data folder
// lists no archive of its own while the day's automatic one lies beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/data_safety/safety_fixtures.hpp"

namespace korvo::testing::safety {
namespace {

// korvo-server with its data under `profile` (IZARO_DESKTOP, LOCALAPPDATA),
// on a port of the system's choice, under the usual umask 022; stopped with
// Ctrl-C when the object goes.
class StartedServer {
 public:
  explicit StartedServer(const fs::path& profile) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::umask(022);
      ::setenv("IZARO_DESKTOP", "1", 1);
      ::setenv("LOCALAPPDATA", profile.c_str(), 1);
      ::setenv("KORVO_PORT", "0", 1);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(KORVO_SERVER_BIN, KORVO_SERVER_BIN, nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The address line comes once the port is bound.
    std::string line;
    char ch = 0;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(out[0]);
    const std::string prefix = "KORVO: http://127.0.0.1:";
    if (line.starts_with(prefix)) port_ = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
    EXPECT_GT(port_, 0) << line;
  }

  ~StartedServer() {
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  Response request(const std::string& method, const std::string& target, const std::string& body = "") const {
    std::string bytes = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    if (!body.empty()) bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return raw_request(port_, bytes + "\r\n" + body);
  }

  // Waits (up to 20 s) until `done` holds.
  static bool wait_for(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Waits until the day's automatic backup is listed.
  bool wait_for_automatic_backup() const {
    return wait_for([&] { return !request("GET", "/api/automatic-backups").json().empty(); });
  }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

fs::path data_root(const TempDir& profile) { return profile.path() / "IZARO Product Family" / "KORVO"; }

// Every folder and file under `folder` (and itself) whose group or others
// have any right, with its rights.
std::vector<std::string> open_to_others(const fs::path& folder) {
  std::vector<std::string> found;
  auto check = [&](const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
      found.push_back(path.lexically_relative(folder.parent_path()).string() + " " + mode);
    }
  };
  check(folder);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) check(entry.path());
  return found;
}

TEST(StartedProgram, EveryFolderAndFileOfTheDataIsForItsOwnerAlone) {
  TempDir profile;
  {
    StartedServer server(profile.path());
    ASSERT_EQ(server.request("POST", "/api/works", json::dump_compact(work_request("Rīga, Ausekļa iela 1"))).status,
              201);
    Response made = server.request("POST", "/api/backups");
    ASSERT_EQ(made.status, 201) << made.body;
    std::string name = made.json()["backup"]["name"];
    ASSERT_EQ(server.request("POST", "/api/backups/" + name + "/restore").status, 200);
    Response exported = server.request("GET", "/api/export");
    ASSERT_EQ(exported.status, 200);
    ASSERT_EQ(server.request("POST", "/api/import", exported.body).status, 200);
    ASSERT_TRUE(server.wait_for_automatic_backup());
    EXPECT_EQ(open_to_others(profile.path() / "IZARO Product Family"), std::vector<std::string>{});
  }

  // A data folder an earlier version left open to every account is
  // tightened at the next start, the files in it too.
  for (const auto& entry : fs::recursive_directory_iterator(data_root(profile))) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  }
  fs::permissions(data_root(profile), fs::perms(0755));
  StartedServer again(profile.path());
  ASSERT_EQ(again.request("GET", "/api/backups").status, 200);
  EXPECT_EQ(open_to_others(data_root(profile)), std::vector<std::string>{});
}

TEST(StartedProgram, WhatAKilledProcessLeftIsSweptAtTheNextStart) {
  TempDir profile;
  fs::path backups = data_root(profile) / "backups";
  fs::path data = data_root(profile) / "data";
  // The record of kinds being replaced, and an import's body, when a kill
  // ended their process (no process has the id 999999999).
  const std::vector<fs::path> left = {backups / ".korvo-backup-kinds-Ab12Cd", data / "korvo-import-999999999-Qw3rTy"};
  for (const auto& path : left) write_file(path, "{");
  // Named otherwise: not the program's to remove.
  const std::vector<fs::path> kept = {backups / ".korvo-backup-kinds-notes", data / "korvo-import-notes.json"};
  for (const auto& path : kept) write_file(path, "{");

  StartedServer server(profile.path());
  ASSERT_EQ(server.request("GET", "/api/backups").status, 200);
  for (const auto& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
}

TEST(StartedProgram, AFreshDataFolderListsNoArchiveWhileTheDaysAutomaticOneLiesBesideIt) {
  TempDir profile;
  StartedServer server(profile.path());
  ASSERT_TRUE(server.wait_for_automatic_backup());
  Json automatic = server.request("GET", "/api/automatic-backups").json();
  ASSERT_EQ(automatic.size(), 1u);
  EXPECT_EQ(automatic[0]["kind"], "automatic");
  EXPECT_EQ(server.request("GET", "/api/backups").json(), Json::array());
  EXPECT_TRUE(fs::is_regular_file(data_root(profile) / "automatic-backups" / automatic[0]["name"].get<std::string>()));
  EXPECT_FALSE(fs::exists(data_root(profile) / "backups" / automatic[0]["name"].get<std::string>()));
}

}  // namespace
}  // namespace korvo::testing::safety
