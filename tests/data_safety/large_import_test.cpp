// The import of a document of any size: the firm's own export beyond the
// 25 MiB an earlier version read at most comes back whole; the body lies in
// a file beside the database only while it is imported, whatever the
// outcome; and the tests of the text keep their order and their words when
// they read it in pieces.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/data_safety/safety_fixtures.hpp"

namespace korvo::testing::safety {
namespace {

// The import bodies lying in the database folder.
std::vector<std::string> import_bodies() {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(korvo::testing::current_service().config().db().parent_path())) {
    std::string name = item.path().filename().string();
    if (name.starts_with("korvo-import-")) names.push_back(name);
  }
  return names;
}

// Sends an import head announcing `length` bytes, then `sent` bytes of
// them, and closes the connection.
void import_cut_short(std::uint16_t port, std::size_t length, const std::string& sent) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string bytes = "POST /api/import HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + sent;
  ::send(fd, bytes.data(), bytes.size(), 0);
  ::shutdown(fd, SHUT_WR);
  char buffer[4096];
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
}

class LargeImportTest : public SafetyTest {
 protected:
  Response import_text(const std::string& body) const { return service().request("POST", "/api/import", body); }
};

TEST_F(LargeImportTest, TheFirmsOwnExportBeyond25MiBComesBackWhole) {
  seed_all_tables();
  seed_document_tables();
  // 10,000 more records with long notes: the export passes 25 MiB.
  service().sql(
      "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 10099) "
      "INSERT INTO works(id, document_id, work_date, address, notes, created_at, updated_at, total) "
      "SELECT i, 'KV-ABC123-2025-' || i, '2025-03-07', 'Rīga, Brīvības iela ' || i, "
      "'Piezīme ' || hex(randomblob(1000)), '2025-03-07T14:05:09', '2025-03-07T14:05:09', i / 100.0 FROM n");
  Json before = every_row();
  std::string exported = service().get("/api/export").body;
  ASSERT_GT(exported.size(), 26214400u);

  service().sql("DELETE FROM works WHERE id > 5000");
  service().sql("DELETE FROM customers");
  Response answer = import_text(exported);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(every_row(), before);
  EXPECT_EQ(import_bodies(), std::vector<std::string>{});
}

TEST_F(LargeImportTest, TheBodyFileGoesWhateverTheOutcome) {
  seed_all_tables();
  std::string exported = service().get("/api/export").body;
  Json before = all_rows();
  struct Case {
    std::string label;
    std::string body;
    int status;
  };
  Json bad_row = json::parse(exported);
  bad_row["tables"]["objects"][1]["name"] = nullptr;
  const std::vector<Case> cases = {
      {"an import that succeeds", exported, 200},
      {"a text that is no JSON", exported.substr(0, exported.size() / 2), 400},
      {"a row that breaks a rule", json::dump_compact(bad_row), 409},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(import_text(c.body).status, c.status);
    EXPECT_EQ(import_bodies(), std::vector<std::string>{});
  }
  // A body that ends before its announced length: the connection may close
  // before the request's work has ended.
  import_cut_short(service().port(), exported.size(), exported.substr(0, 100000));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!import_bodies().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(import_bodies(), std::vector<std::string>{});
  EXPECT_EQ(all_rows(), before);
}

// The tests of the text read the body in pieces of 64 KiB: what they find
// must not depend on where a piece ends, and the first to fail is still
// the one told (an ill-formed UTF-8 byte anywhere before any JSON failure).
TEST_F(LargeImportTest, TheTextsTestsReadInPiecesFindWhatTheyFoundInTheWhole) {
  const std::size_t PIECE = std::size_t{64} * 1024;
  Json document = Json{{"app", "KORVO"}, {"type", "export"}, {"version", 1}, {"tables", Json::object()}};
  for (const auto& table : all_tables()) document["tables"][table] = Json::array();
  document["tables"]["objects"] = Json::array({{{"id", 1}, {"name", "x"}, {"created_at", "t"}}});
  std::string head = json::dump_compact(document);
  head.pop_back();  // the document's last brace: what follows is padding inside it

  // A two-byte letter across the first piece boundary, after blanks.
  auto padded_to = [&](std::size_t at, const std::string& inserted) {
    std::string text = head + std::string(at - head.size(), ' ') + inserted;
    return text;
  };
  struct Case {
    std::string label;
    std::string body;
    int status;
    std::string message;
  };
  std::string named = R"(, "ē": "Ēriks"})";
  const std::vector<Case> cases = {
      {"a letter split between two pieces", padded_to(PIECE - 4, named.substr(0, 4)) + named.substr(4), 200, ""},
      {"a letter cut at the very end", padded_to(PIECE + 10, "\xC4"), 400, "Importa fails nav derīgs UTF-8 teksts."},
      {"an ill-formed byte after a NUL", padded_to(PIECE - 3, std::string("\0", 1) + "   \xFF}"), 400,
       "Importa fails nav derīgs UTF-8 teksts."},
      {"a NUL in the second piece", padded_to(PIECE + 7, std::string("\0}", 2)), 400,
       "Nederīgs JSON: JSON tekstā ir baits 0 (" + std::to_string(PIECE + 8) + ". baits)."},
      {"nesting too deep in the second piece", padded_to(PIECE, ", \"x\": " + std::string(300, '[')), 400,
       "Nederīgs JSON: pārāk dziļa masīvu un objektu ligzdošana (" + std::to_string(PIECE + 263) + ". baits)."},
      {"a string beyond 32 MiB", head + ", \"x\": \"" + std::string((32 << 20) + 1, 'a') + "\"}", 400,
       "Importa failā ir teksts, kas garāks par 32 MiB."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Response answer = import_text(c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (!c.message.empty()) {
      EXPECT_EQ(answer.json(), Json({{"error", c.message}}));
    }
  }
}

}  // namespace
}  // namespace korvo::testing::safety
