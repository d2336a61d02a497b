// Test support: a temporary data directory with a prepared database, a real
// server on a free loopback port serving the route table, and a small
// HTTP/1.0 client for it.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common_core/core/json.hpp"
#include "korvo/server/config/service_config.hpp"
#include "korvo/server/http/server.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::testing {

using json::Json;

// A fresh directory removed with everything in it at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;

  // The first value of a header (name compared without case), or "".
  std::string header(const std::string& name) const;
  // The body parsed as JSON (fails the test when it is not JSON).
  Json json() const;
};

// The whole file as bytes ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);
// Writes `bytes` as the whole file, creating missing folders.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Sends raw bytes to 127.0.0.1:`port` and reads the whole answer. With a
// `limit`, a server that has not answered within it gives status 0 (for
// tests where a hang is the fault, so that it fails instead of hanging).
Response raw_request(std::uint16_t port, const std::string& bytes,
                     std::chrono::milliseconds limit = std::chrono::milliseconds::zero());

// The source tree's product folder (index.html, static/).
std::filesystem::path product_dir();

// A prepared data directory under a temporary folder and a running server.
// The resource directory is the source tree's product folder unless given.
class TestService {
 public:
  // The assets folder is the program's own unless one is given.
  explicit TestService(const std::filesystem::path& resource_root = product_dir(),
                       const std::filesystem::path& assets_root = {});
  ~TestService();

  std::uint16_t port() const { return server_->port(); }
  const std::filesystem::path& data_root() const { return data_.path(); }
  // The configuration the service runs with, and its database.
  const ServiceConfig& config() const { return config_; }
  const store::Database& db() const { return db_; }
  std::filesystem::path db_path() const { return config_.db(); }

  // One request with Host set to this server; `body` is sent with its
  // Content-Length when not empty. Extra headers are "Name: value" lines.
  Response request(const std::string& method, const std::string& target, const std::string& body = "",
                   const std::vector<std::string>& extra_headers = {}) const;
  Response get(const std::string& target) const { return request("GET", target); }
  Response post(const std::string& target, const Json& body) const {
    return request("POST", target, json::dump_compact(body));
  }
  Response put(const std::string& target, const Json& body) const {
    return request("PUT", target, json::dump_compact(body));
  }
  Response del(const std::string& target) const { return request("DELETE", target); }

  // Runs one SQL statement on the service's database as one block (for
  // setting up states the API cannot make).
  void sql(const std::string& statement, const std::vector<Json>& params = {}) const;

 private:
  TempDir data_;
  ServiceConfig config_;
  store::Database db_;
  std::unique_ptr<http::ThreadedServer> server_;
  std::thread serving_;
};

// The configuration and database of the TestService that was made last and
// still runs (one per test): for helpers that set up or read data beside it.
const TestService& current_service();
inline const store::Database& test_db() { return current_service().db(); }

// A request the service refuses, and the refusal it answers.
struct Refusal {
  std::string method;
  std::string target;
  Json body;  // null: the request has no body
  int status;
  std::string message;
  std::string field = {};  // the request value a route of our own names, if any
};

// Sends each request to `service` and expects its status and {"error": message}.
void expect_refusals(const TestService& service, const std::vector<Refusal>& refusals);

// A work record request as the browser sends it (one worker, one line),
// told apart by its address.
inline Json work_request(const std::string& address) {
  return Json{
      {"address", address},
      {"date", "2025-03-05"},
      {"workers", Json::array({"Anna"})},
      {"items", Json::array({Json{
                    {"code", "EL.1"}, {"name", "Kabeļa izbūve"}, {"unit", "m"}, {"quantity", 2}, {"unit_price", 10}}})},
  };
}

}  // namespace korvo::testing
