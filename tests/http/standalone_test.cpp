// The standalone program: the address line, KORVO_PORT, bind failures and a
// quiet end on Ctrl-C.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/test_service.hpp"

namespace korvo {
namespace {

using testing::TempDir;

// An exit_status below 128 is the program's own; 128 and more means a signal ended it.
struct ServerRun {
  int exit_status = -1;
  std::string output;
  std::string errors;
};

// Runs korvo-server (`program`) with its data under `profile`, `port_value`
// as KORVO_PORT (nullptr: unset) and `arguments`; `while_running` sees its
// port and may interrupt it.
ServerRun run_server(const TempDir& profile, const char* port_value, const std::function<void(pid_t)>& while_running,
                     std::vector<std::string> arguments = {}, const std::string& program = KORVO_SERVER_BIN) {
  // Both streams go to files in the profile, which a while_running callback can read while the
  // program still runs.
  std::string out = (profile.path() / "out.txt").string();
  std::string err = (profile.path() / "err.txt").string();
  pid_t child = fork();
  // From here to execv only the child runs, so the environment changes do not reach the test
  // process. LOCALAPPDATA points into the profile to keep the program's data in the temporary
  // directory.
  if (child == 0) {
    setenv("IZARO_DESKTOP", "1", 1);
    setenv("LOCALAPPDATA", profile.path().c_str(), 1);
    if (port_value)
      setenv("KORVO_PORT", port_value, 1);
    else
      unsetenv("KORVO_PORT");
    // _exit ends the child without running the exit handlers or flushing the buffers it inherited
    // from the test process.
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(126);
    // execv wants writable character pointers closed by a null one. The strings they point into,
    // program and arguments, outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed, since a successful call does not return.
    _exit(127);
  }
  // Runs in the parent before the wait. Without a callback nothing interrupts the program, so such
  // a run must end by itself or waitpid blocks.
  if (while_running) while_running(child);
  int status = 0;
  waitpid(child, &status, 0);
  ServerRun run;
  // An interrupt that the program does not handle would give 128 + 2 = 130, which the tests can
  // tell from a quiet end with 0.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::stringstream o, e;
  o << std::ifstream(out).rdbuf();
  e << std::ifstream(err).rdbuf();
  run.output = o.str();
  run.errors = e.str();
  return run;
}

// Binds port 0 to have the system pick a number. The acceptor closes on return, which leaves the
// port for the program to bind.
std::uint16_t free_port() {
  boost::asio::io_context context;
  boost::asio::ip::tcp::acceptor acceptor(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// Any path without a route will do: a 404 proves that requests are being answered. Failed
// connections are expected while the program starts, so exceptions just lead to the next try, with
// 200 pauses of 50 ms, about 10 seconds, at most.
bool wait_until_serving(std::uint16_t port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    try {
      if (testing::raw_request(port, "GET /api/nothing HTTP/1.0\r\n\r\n").status == 404) return true;
    } catch (const std::exception&) {
    }
    usleep(50 * 1000);
  }
  return false;
}

TEST(Standalone, PrintsItsAddressServesAndEndsQuietlyOnInterrupt) {
  TempDir profile;
  std::uint16_t port = free_port();
  // Blanks around the number are part of the test: a tab, spaces and a newline must not spoil a
  // valid port.
  std::string port_text = "\t " + std::to_string(port) + " \n";
  ServerRun run = run_server(profile, port_text.c_str(), [&](pid_t child) {
    // EXPECT rather than ASSERT, because ASSERT would leave the lambda before kill and the parent
    // would then wait for a program nobody stops.
    EXPECT_TRUE(wait_until_serving(port));
    kill(child, SIGINT);
  });
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "KORVO: http://127.0.0.1:" + std::to_string(port) + "\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(std::filesystem::exists(profile.path() / "IZARO Product Family" / "KORVO" / "data" / "korvo.db"));
}

// An installed program whose interface files are gone serves nothing in
// their place, even on a computer that holds the source tree it was built
// from: it uses only the files beside it.
TEST(Standalone, InstalledProgramServesOnlyItsOwnFiles) {
  TempDir profile;
  std::filesystem::path installed = profile.path() / "lib" / "korvo";
  std::filesystem::create_directories(installed);
  // Only the program and one empty file are put in this directory, so there is no page, script or
  // style sheet beside it to serve.
  std::filesystem::copy_file(KORVO_SERVER_BIN, installed / "korvo-server");
  testing::write_file(installed / "korvo-installed", "");
  std::uint16_t port = free_port();
  std::string port_text = std::to_string(port);
  // Gathered while the program runs and compared after it has ended, so a wrong status cannot keep
  // the interrupt from being sent.
  std::vector<int> statuses;
  ServerRun run = run_server(
      profile, port_text.c_str(),
      [&](pid_t child) {
        EXPECT_TRUE(wait_until_serving(port));
        for (const char* target : {"/", "/static/app.js", "/shared/pf-shared.css"}) {
          std::string request = std::string("GET ") + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + port_text + "\r\n\r\n";
          statuses.push_back(testing::raw_request(port, request).status);
        }
        kill(child, SIGINT);
      },
      {}, (installed / "korvo-server").string());
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(statuses, (std::vector<int>{404, 404, 404}));
}

// Port 0: the system chooses, and the address line names the port bound.
TEST(Standalone, PortZeroPrintsThePortItBound) {
  TempDir profile;
  std::filesystem::path out = profile.path() / "out.txt";
  ServerRun run = run_server(profile, "0", [&](pid_t child) {
    std::string line;
    // Waits for the newline and not just for some text, so a half-written port number is never
    // parsed. The line must reach the file while the program is still running.
    for (int attempt = 0; attempt < 200 && line.find('\n') == std::string::npos; ++attempt) {
      usleep(50 * 1000);
      std::stringstream text;
      text << std::ifstream(out).rdbuf();
      line = text.str();
    }
    std::string prefix = "KORVO: http://127.0.0.1:";
    int port = line.rfind(prefix, 0) == 0 ? std::atoi(line.c_str() + prefix.size()) : 0;
    EXPECT_GT(port, 0) << line;
    if (port > 0) {
      EXPECT_TRUE(wait_until_serving(static_cast<std::uint16_t>(port)));
    }
    kill(child, SIGINT);
  });
  EXPECT_EQ(run.exit_status, 0) << run.errors;
}

TEST(Standalone, BadPortValuesAndBindFailuresEndWithAReport) {
  TempDir profile;
  // The empty string here is a variable set to nothing, which differs from the unset one that
  // nullptr stands for.
  for (const char* value : {"", " ", "abc", "12x", "1 2", "+ 5", "-1"}) {
    SCOPED_TRACE(value);
    ServerRun run = run_server(profile, value, nullptr);
    EXPECT_NE(run.exit_status, 0);
    EXPECT_FALSE(run.errors.empty());
  }
  // The address is printed only once it is served; a port that cannot be
  // had is reported in words.
  boost::asio::io_context context;
  // Stays open until the test ends, so the port is still occupied when the first row below tries
  // it.
  boost::asio::ip::tcp::acceptor taken(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
  std::string port = std::to_string(taken.local_endpoint().port());
  // 70000 is just a number out of range, while the last value does not fit in 64 bits either. Both
  // must give the same report instead of wrapping round to some usable port.
  const std::pair<std::string, std::string> failures[] = {
      {port, "KORVO: serveri neizdevās palaist: adrese 127.0.0.1:" + port +
                 " jau ir aizņemta (varbūt KORVO jau darbojas; cits ports: KORVO_PORT).\n"},
      {"70000", "KORVO: KORVO_PORT jābūt portam no 0 līdz 65535.\n"},
      {"99999999999999999999999", "KORVO: KORVO_PORT jābūt portam no 0 līdz 65535.\n"},
  };
  for (const auto& [value, report] : failures) {
    SCOPED_TRACE(value);
    ServerRun run = run_server(profile, value.c_str(), nullptr);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, report);
  }
}

// --help and --version answer without preparing anything; any other
// argument is refused with the usage line.
TEST(Standalone, InformationalOptionsAnswerAndOthersAreRefused) {
  TempDir profile;
  // The directory that a normal start creates in the profile. All runs of this test share the
  // profile, so the single check at the end covers every one of them.
  std::filesystem::path data = profile.path() / "IZARO Product Family";
  ServerRun help = run_server(profile, "0", nullptr, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.output.rfind("Lietošana: korvo-server [--help | --version]\n", 0), 0u) << help.output;
  ServerRun version = run_server(profile, "0", nullptr, {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.output.rfind("korvo-server ", 0), 0u) << version.output;
  // --help and --version are each accepted alone but refused together, and a lone dash counts as
  // an unknown argument too.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--port=9000"}, {"serve"}, {"--help", "--version"}, {"-"}}) {
    SCOPED_TRACE(arguments.front());
    ServerRun refused = run_server(profile, "0", nullptr, arguments);
    // Status 2 marks a wrong command line, apart from the 1 that a failed start gives.
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.output, "");
    EXPECT_NE(refused.errors.find("Lietošana: korvo-server [--help | --version]"), std::string::npos);
  }
  EXPECT_EQ(run_server(profile, "0", nullptr, {"--port=9000"}).errors,
            "KORVO: nezināma iespēja \"--port=9000\".\nLietošana: korvo-server [--help | --version]\n");
  EXPECT_FALSE(std::filesystem::exists(data)) << "nothing was prepared";
}

}  // namespace
}  // namespace korvo
