// A server made with a request secret (the desktop program's): every
// request without the secret cookie is refused before any route runs, and
// one with it is served as usual. The server made without one (korvo-server)
// serves every request. Cookie headers are read by their own small reader.
#include <gtest/gtest.h>

#include <thread>

#include "common_core/visual/assets.hpp"
#include "korvo/server/http/cookie.hpp"
#include "korvo/server/routes/routes.hpp"
#include "korvo/server/store/init_db.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::testing {
namespace {

// The length matters to the refused rows below: one offers 64 other characters, another the first
// 63 of these, so neither a matching length nor a matching start is enough.
const std::string SECRET(64, 'a');

// A prepared data directory and the route table's server over it, with or
// without a secret.
class SecretServer {
 public:
  // The comma expression finishes init_db before make_server runs, so the database is prepared by
  // the time the server exists. The serving thread starts last because its lambda uses server_.
  explicit SecretServer(const std::optional<RequestSecret>& secret)
      : config_{product_dir(), data_.path(), visual::default_assets_root()},
        server_((store::init_db(config_.db()), make_server(config_, 0, secret))),
        serving_([this] { server_->serve_forever(); }) {}
  // shutdown() has to come before join(): the thread is inside serve_forever(), and joining first
  // would wait for a loop that nobody has told to end.
  ~SecretServer() {
    server_->shutdown();
    serving_.join();
  }

  // Writes the request by hand, so a test decides exactly which headers are sent. An empty cookie
  // or body leaves its header out altogether.
  Response request(const std::string& method, const std::string& target, const std::string& cookie = "",
                   const std::string& body = "") const {
    std::string bytes =
        method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
    if (!cookie.empty()) bytes += "Cookie: " + cookie + "\r\n";
    if (!body.empty()) bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return raw_request(server_->port(), bytes + "\r\n" + body);
  }
  const ServiceConfig& config() const { return config_; }

 private:
  // Members are built in this order and destroyed in reverse. config_ takes its path from data_
  // and server_ is made from config_, so moving one of them up would use a member not yet built.
  TempDir data_;
  ServiceConfig config_;
  std::unique_ptr<http::ThreadedServer> server_;
  std::thread serving_;
};

TEST(RequestSecret, RequestsWithoutTheSecretAreRefusedBeforeAnyRoute) {
  SecretServer server(RequestSecret{"korvo_run", SECRET});
  std::string body = json::dump_compact(work_request("Rīga, Svešā iela 1"));
  struct Row {
    const char* label;
    std::string cookie;
  };
  const std::vector<Row> refused = {
      {"no cookie", ""},
      {"another cookie only", "theme=dark"},
      {"a wrong value", "korvo_run=" + std::string(64, 'b')},
      {"a prefix of the value", "korvo_run=" + SECRET.substr(0, 63)},
      {"the value under another name", "korvo=" + SECRET},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.label);
    Response exported = server.request("GET", "/api/export", row.cookie);
    EXPECT_EQ(exported.status, 403);
    EXPECT_EQ(exported.json(), Json({{"error", NO_SECRET_MESSAGE}}));
    // The body is a valid one, sent again with the secret further down and answered 201, so this
    // 403 can only come from the cookie.
    EXPECT_EQ(server.request("POST", "/api/works", row.cookie, body).status, 403);
    Response index = server.request("GET", "/", row.cookie);
    EXPECT_EQ(index.status, 403);
    EXPECT_EQ(index.body.find("/static/app.js"), std::string::npos) << "the page itself must not be served";
    EXPECT_EQ(server.request("HEAD", "/", row.cookie).status, 403);
  }

  // With the secret (among other cookies) the same requests are served.
  std::string cookie = "theme=dark; korvo_run=" + SECRET + "; x=1";
  EXPECT_EQ(server.request("GET", "/api/works", cookie).json(), Json::array());  // nothing was created
  EXPECT_EQ(server.request("POST", "/api/works", cookie, body).status, 201);
  EXPECT_EQ(server.request("GET", "/api/export", cookie).status, 200);
  EXPECT_NE(server.request("GET", "/", cookie).body.find("/static/app.js"), std::string::npos);
}

TEST(RequestSecret, ServerWithoutASecretServesEveryLocalRequest) {
  SecretServer server(std::nullopt);
  EXPECT_EQ(server.request("GET", "/api/export").status, 200);
  EXPECT_EQ(server.request("GET", "/").status, 200);
}

TEST(RequestSecret, CookieHeaderIsReadByName) {
  struct Row {
    std::string header;
    std::string name;
    std::optional<std::string> value;
  };
  // The name must match whole and in the same case, spaces around name and value are dropped, as
  // are enclosing quotes, and the first of two equal names wins. "korvo_run=" gives an empty
  // value, while "korvo_run" without the equals sign counts as absent.
  const std::vector<Row> rows = {
      {"korvo_run=abc", "korvo_run", "abc"},
      {"a=1; korvo_run=abc; b=2", "korvo_run", "abc"},
      {"  korvo_run = abc ;b=2", "korvo_run", "abc"},
      {"korvo_run=\"abc\"", "korvo_run", "abc"},
      {"korvo_run=first; korvo_run=second", "korvo_run", "first"},
      {"korvo_run=", "korvo_run", ""},
      {"xkorvo_run=abc; korvo_runx=abc", "korvo_run", std::nullopt},
      {"KORVO_RUN=abc", "korvo_run", std::nullopt},
      {"korvo_run", "korvo_run", std::nullopt},
      {"", "korvo_run", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.header);
    auto value = http::cookie_value(row.header, row.name);
    // The result is copied into an optional string to compare like with like. This keeps a present
    // but empty value apart from a missing one.
    EXPECT_EQ(value ? std::optional<std::string>(*value) : std::nullopt, row.value);
  }
}

}  // namespace
}  // namespace korvo::testing
