// Test support: temporary data directories, a running server and a client.
#include "tests/support/test_service.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <boost/asio.hpp>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>

#include "common_core/visual/assets.hpp"
#include "korvo/server/routes/routes.hpp"
#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/init_db.hpp"

namespace korvo::testing {

namespace fs = std::filesystem;
namespace asio = boost::asio;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device random;
  // The random number keeps test processes running side by side apart; the counter keeps
  // directories of one process apart even if the random number repeats.
  path_ = fs::temp_directory_path() / ("korvo-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // The overload with an error code does not throw on a failed removal, which would end the
  // program when it happens in a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string Response::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size(); ++i) {
      // std::tolower is undefined for negative values other than EOF, and char may be signed,
      // hence the casts.
      if (std::tolower(static_cast<unsigned char>(key[i])) != std::tolower(static_cast<unsigned char>(name[i]))) {
        same = false;
      }
    }
    if (same) return value;
  }
  return "";
}

Json Response::json() const {
  try {
    return json::parse(body);
  } catch (const std::exception& error) {
    // ADD_FAILURE marks the test as failed but lets the method go on to return a value; the fatal
    // FAIL() works only in functions returning void.
    ADD_FAILURE() << "not JSON (" << error.what() << "): " << body;
    return Json();
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The answer ends where the server closes the connection; Content-Length is not looked at. A
// request that keeps the connection open would leave this reading, or with a limit give status 0.
Response raw_request(std::uint16_t port, const std::string& bytes, std::chrono::milliseconds limit) {
  asio::io_context context;
  asio::ip::tcp::socket socket(context);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  if (limit.count() > 0) {
    // Splits the limit into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. The
    // time-out holds for each recv call, so it starts anew after every piece received.
    timeval wait{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  asio::write(socket, asio::buffer(bytes));
  std::string answer;
  boost::system::error_code error;
  char chunk[65536];
  while (true) {
    if (limit.count() > 0) {
      // Asio's blocking reads wait on past the receive time-out: read directly.
      ssize_t got = ::recv(socket.native_handle(), chunk, sizeof chunk, 0);
      if (got > 0) answer.append(chunk, static_cast<std::size_t>(got));
      // A signal can interrupt recv before data comes; that is neither an end nor a time-out, so
      // the read is repeated.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Response{};
      if (got <= 0) break;
      continue;
    }
    std::size_t got = socket.read_some(asio::buffer(chunk), error);
    answer.append(chunk, got);
    if (error) break;
  }

  Response response;
  auto head_end = answer.find("\r\n\r\n");
  // Without the blank line that ends the head there is no usable answer, and the status stays 0.
  if (head_end == std::string::npos) return response;
  std::string head = answer.substr(0, head_end);
  response.body = answer.substr(head_end + 4);
  auto line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // In "HTTP/1.0 200 OK" the code takes the three characters from index 9, so the line needs at
  // least 12.
  if (status_line.size() >= 12) response.status = std::stoi(status_line.substr(9, 3));
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      response.headers.emplace_back(line.substr(0, colon), value);
    }
    // On the last header end is head.size(), so pos passes the size and the loop ends.
    pos = end + 2;
  }
  return response;
}

fs::path product_dir() { return fs::path(KORVO_SUPPORT_PRODUCT_DIR); }

namespace {
// Set by the constructor of each TestService and cleared by its destructor; helpers reach the
// running service through it without being handed one.
std::atomic<const TestService*> current{nullptr};
}  // namespace

void expect_refusals(const TestService& service, const std::vector<Refusal>& refusals) {
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.method + " " + refusal.target + " " + json::dump_api(refusal.body));
    Response answer =
        service.request(refusal.method, refusal.target, refusal.body.is_null() ? "" : json::dump_compact(refusal.body));
    EXPECT_EQ(answer.status, refusal.status) << answer.body;
    // The whole JSON answer is compared, so an unexpected extra key fails as well as a wrong
    // message.
    Json expected = Json({{"error", refusal.message}});
    if (!refusal.field.empty()) expected["field"] = refusal.field;
    EXPECT_EQ(answer.json(), expected);
  }
}

const TestService& current_service() {
  const TestService* service = current.load();
  if (!service) throw std::logic_error("no TestService is running");
  return *service;
}

// data_ is declared before config_ and so exists when its path is read here. The database is
// prepared before the server is made, and port 0 lets the system pick a free port, which port()
// then reports.
TestService::TestService(const fs::path& resource_root, const fs::path& assets_root)
    : config_{resource_root, data_.path(), assets_root.empty() ? visual::default_assets_root() : assets_root},
      db_(config_.db()) {
  store::init_db(config_.db());
  server_ = make_server(config_, 0);
  current = this;
  serving_ = std::thread([this] { server_->serve_forever(); });
}

TestService::~TestService() {
  const TestService* self = this;
  // Clears the pointer only if it still names this service; when a newer one has replaced it, that
  // one stays current.
  current.compare_exchange_strong(self, nullptr);
  server_->shutdown();
  // serve_forever uses server_, so its thread must have ended before the members go; destroying a
  // thread that is still joinable would also end the program. data_ is declared first and thus
  // removed last.
  serving_.join();
}

void TestService::sql(const std::string& statement, const std::vector<Json>& params) const {
  store::ClosingConnection c(db_path());
  c.execute(statement, params);
  c.commit();
}

Response TestService::request(const std::string& method, const std::string& target, const std::string& body,
                              const std::vector<std::string>& extra_headers) const {
  // HTTP/1.0 suits raw_request, which reads until the server closes. Extra headers come without a
  // line end, which is added here.
  std::string bytes = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  for (const auto& header : extra_headers) bytes += header + "\r\n";
  if (!body.empty()) bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  bytes += "\r\n" + body;
  return raw_request(port(), bytes);
}

}  // namespace korvo::testing
