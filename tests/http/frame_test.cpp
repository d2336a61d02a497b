// The HTTP frame: framing of answers, routing on the raw path, body reading,
// failure rules per method, the loopback and origin checks, time limits.
// A small route table of its own keeps these tests independent of the API.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common_core/core/error.hpp"
#include "korvo/server/http/query.hpp"
#include "korvo/server/http/routing.hpp"
#include "korvo/server/http/server.hpp"
#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/integrity.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::http {
namespace {

using testing::raw_request;
using testing::Response;

// Larger than what the socket buffers of both ends can hold.
constexpr std::size_t BIG_ANSWER = std::size_t{64} * 1024 * 1024;

// The time limits of the frame's server: short, so the stalled-client cases
// end quickly.
constexpr std::chrono::milliseconds LIMIT{500};

// Signalled when the big answer's write has ended, finished or given up.
struct BigAnswerEnd {
  // Guards ended, which a server thread sets while the test waits on its own thread.
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
};
BigAnswerEnd big_answer_end;

std::vector<Route> frame_routes() {
  auto echo = [](H& h, const RouteParams& params, const Json& body) {
    h.send_json(Json{{"path", h.path()},
                     {"q", h.query_param("q").value_or("-")},
                     {"id", params.id_text},
                     {"name", params.name},
                     {"body", body}});
  };
  return {
      {"GET", "/api/works", Body::none, echo},
      {"GET", "/api/text", Body::none,
       [](H& h, const RouteParams&, const Json&) {
         h.send_json(Json{{"message", "Darbs saglabāts — ņ"}});
       }},
      {"GET", "/api/fails", Body::none, [](H&, const RouteParams&, const Json&) -> void { throw invalid_input("x"); }},
      {"POST", "/api/raw", Body::own,
       [](H& h, const RouteParams&, const Json&) {
         h.send_json(Json{{"ok", true}});
       }},
      {"POST", "/api/objects", Body::json, echo},
      {"POST", "/api/conflict", Body::json,
       [](H&, const RouteParams&, const Json&) -> void {
         throw store::IntegrityError(19, "UNIQUE constraint failed: catalog_groups.prefix");
       }},
      {"POST", "/api/refuse", Body::json,
       [](H&, const RouteParams&, const Json&) -> void { throw invalid_input("Trūkst adreses."); }},
      {"PUT", "/api/objects/<id>", Body::json,
       [](H& h, const RouteParams& params, const Json&) {
         h.send_json(Json{{"id", params.id()}});
       }},
      {"DELETE", "/api/objects/<id>", Body::none,
       [](H& h, const RouteParams& params, const Json&) {
         h.send_json(Json{{"id", params.id()}});
       }},
      {"GET", "/api/big", Body::none,
       [](H& h, const RouteParams&, const Json&) {
         h.send_bytes(std::string(BIG_ANSWER, 'x'));
         std::lock_guard lock(big_answer_end.mutex);
         big_answer_end.ended = true;
         big_answer_end.changed.notify_all();
       }},
  };
}

// The descriptors of this process that are sockets bound to `port`: the
// listening socket and the server's ends of its connections.
std::vector<int> server_sockets(std::uint16_t port) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // The call fails for files, pipes and the descriptor of the directory being read, which drops
    // them from the result. The port is stored in network byte order and must be converted before
    // comparing.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sin_family == AF_INET &&
        ntohs(address.sin_port) == port) {
      found.push_back(fd);
    }
  }
  return found;
}

// Whether this process holds the server's end of `client`'s connection to
// `port`: a socket bound to `port` whose peer is `client`.
bool server_holds(std::uint16_t port, const boost::asio::ip::tcp::socket& client) {
  std::uint16_t client_port = client.local_endpoint().port();
  for (int fd : server_sockets(port)) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && ntohs(peer.sin_port) == client_port) {
      return true;
    }
  }
  return false;
}

// How many of `clients` the server has dropped: their sockets read an end,
// a reset or an answer, where a client that sent nothing reads nothing.
std::size_t dropped(std::vector<boost::asio::ip::tcp::socket>& clients) {
  std::vector<pollfd> polled;
  for (auto& client : clients) polled.push_back({client.native_handle(), POLLIN, 0});
  if (::poll(polled.data(), polled.size(), 0) < 0) return 0;
  return static_cast<std::size_t>(
      std::count_if(polled.begin(), polled.end(), [](const pollfd& entry) { return entry.revents != 0; }));
}

// Waits (up to ten seconds) for `condition` to hold.
template <class Condition>
bool eventually(Condition condition) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free one, so requests must ask the server for its port.
    server_ = std::make_unique<ThreadedServer>(
        "127.0.0.1", 0, [this](H& h) { dispatch(h, routes_); }, LIMIT);
    thread_ = std::thread([this] { server_->serve_forever(); });
  }
  void TearDown() override {
    // Shutdown has to come first, since it makes serve_forever return; joining before it would
    // block for ever. The thread must be joined before its member is destroyed, or the program
    // terminates.
    server_->shutdown();
    thread_.join();
  }

  // The port belongs in the value: the host check answers 403 to a bare 127.0.0.1.
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n"; }

  // The blank line that ends the head is added here, so extra must be whole header lines, each
  // with its own line ending.
  Response send(const std::string& method, const std::string& target, const std::string& extra = "",
                const std::string& body = "") {
    return raw_request(server_->port(), method + " " + target + " HTTP/1.0\r\n" + host() + extra + "\r\n" + body);
  }

  Response send_body(const std::string& method, const std::string& target, const std::string& body) {
    // The size counts bytes rather than characters, as Content-Length requires for UTF-8 text and
    // for the byte order mark.
    return send(method, target, "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
  }

  // Declared before the server, whose handler reads this table, so that it is destroyed after it.
  std::vector<Route> routes_ = frame_routes();
  std::unique_ptr<ThreadedServer> server_;
  std::thread thread_;
};

// Tells the frame's own HTML error page from the JSON errors, which carry a single error member.
bool is_error_page(const Response& response) {
  return response.header("Content-Type") == "text/html;charset=utf-8" && response.header("Connection") == "close";
}

// Every answer carries the headers that keep a browser from framing it,
// sniffing its type or (for the data) caching it; nothing else beyond the
// answer's own.
TEST_F(FrameTest, AnswersAreHttp10WithServerAndDateFirstAndSafetyHeaders) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const Headers safety = {
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; object-src 'none'; "
       "base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
  };
  struct Case {
    std::string target;
    int status;
    std::vector<std::string> own;  // the answer's own headers, in order
    bool cache_control;
  };
  const Case cases[] = {
      {"/api/works?q=x", 200, {"Content-Type", "Content-Length"}, true},
      {"/api/missing", 404, {"Connection", "Content-Type", "Content-Length"}, true},
      {"/elsewhere", 404, {"Connection", "Content-Type", "Content-Length"}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.target);
    Response response = send("GET", row.target);
    EXPECT_EQ(response.status, row.status);
    ASSERT_EQ(response.headers.size(), 2 + row.own.size() + safety.size() + (row.cache_control ? 1 : 0));
    EXPECT_EQ(response.headers[0].first, "Server");
    EXPECT_EQ(response.headers[1].first, "Date");
    EXPECT_TRUE(response.headers[1].second.ends_with(" GMT"));
    auto own_end = response.headers.begin() + 2 + static_cast<std::ptrdiff_t>(row.own.size());
    std::vector<std::string> names;
    for (auto it = response.headers.begin() + 2; it != own_end; ++it) names.push_back(it->first);
    EXPECT_EQ(names, row.own);
    Headers wanted = safety;
    if (row.cache_control) wanted.emplace_back("Cache-Control", "no-store");
    EXPECT_EQ(Headers(own_end, response.headers.end()), wanted);
  }
  Response response = send("GET", "/api/works?q=x");
  EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
  EXPECT_EQ(response.json()["q"], "x");
}

TEST_F(FrameTest, RoutesOnTheRawPath) {
  struct Case {
    std::string target;
    int status;
    std::string path;
  };
  // A query, a semicolon parameter and a fragment are cut off before the path is matched.
  // Everything else is compared as sent: a trailing slash or a capital letter misses the route,
  // and so does %77, although it stands for the letter w.
  const Case cases[] = {
      {"/api/works", 200, "/api/works"},
      {"/api/works?q=x", 200, "/api/works"},
      {"/api/works;type=a?q=1", 200, "/api/works"},
      {"/api/works#frag", 200, "/api/works"},
      {"/api/works/", 404, ""},
      {"/api/Works", 404, ""},
      {"/api/%77orks", 404, ""},
      {"/index.html", 404, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.target);
    Response response = send("GET", row.target);
    EXPECT_EQ(response.status, row.status);
    // Only a 200 carries the echoed JSON; a refused path gets the HTML page, which has no path to
    // compare.
    if (row.status == 200) {
      EXPECT_EQ(response.json()["path"], row.path);
    } else {
      EXPECT_TRUE(is_error_page(response));
    }
  }
}

TEST(FrameIntegrity, MessagesBySubstringInTableOrder) {
  struct Case {
    std::string engine;
    std::string message;
  };
  // The row naming both catalog_groups.name and catalog_groups.prefix gets the prefix message, so
  // the prefix has to be looked up before the name. The last row shows that letter case does not
  // matter, and objects.name, which matches no entry, falls through to the general message.
  const Case cases[] = {
      {"UNIQUE constraint failed: work_workers.work_id, work_workers.worker_name",
       "Viens un tas pats darbinieks KORVO bija pievienots vairāk nekā vienu reizi."},
      {"UNIQUE constraint failed: works.document_id", "Neizdevās izveidot unikālu KORVO ID. Mēģini saglabāt vēlreiz."},
      {"UNIQUE constraint failed: catalog_groups.name, catalog_groups.prefix",
       "Šāds kataloga grupas prefikss jau tiek izmantots. Izvēlies citu prefiksu."},
      {"NOT NULL constraint failed: catalog_groups.name", "Šāds kataloga grupas nosaukums jau eksistē."},
      {"UNIQUE constraint failed: catalog.code", "Šāds kataloga kods jau eksistē."},
      {"FOREIGN KEY constraint failed",
       "Saistītais kataloga ieraksts vairs nav pieejams. Atjauno lapu un izvēlies pakalpojumu vēlreiz."},
      {"UNIQUE constraint failed: objects.name", "Datus neizdevās saglabāt datubāzes integritātes pārbaudes dēļ."},
      {"UNIQUE constraint failed: WORKS.DOCUMENT_ID", "Neizdevās izveidot unikālu KORVO ID. Mēģini saglabāt vēlreiz."},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.engine);
    EXPECT_EQ(store::integrity_message(row.engine), row.message);
  }
}

TEST(FrameQuery, FormRules) {
  struct Case {
    std::string query;
    std::optional<std::string> q;
  };
  // An empty value counts as absent, so q=&q=second gives second, and otherwise the first value
  // wins. A byte that is not valid UTF-8 becomes the replacement character, whose three bytes are
  // EF BF BD, and a percent sign without two digits after it stays as it is.
  const Case cases[] = {
      {"q=a+b", "a b"},          {"q=%C4%81bols", "ābols"},     {"q=%FFx", "\xEF\xBF\xBDx"}, {"q=", std::nullopt},
      {"q=&q=second", "second"}, {"q=first&q=second", "first"}, {"x=1&q", std::nullopt},     {"q=100%", "100%"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.query);
    EXPECT_EQ(query_value(row.query, "q"), row.q);
  }
}

TEST_F(FrameTest, PostBodyRules) {
  struct Case {
    std::string path;
    std::string headers;
    std::string body;
    int status;
    bool json_error;
  };
  // The body is parsed before the route is looked up, so an unknown path with a broken body gives
  // 400 rather than 404. A length may have spaces around it and a sign directly before its digits,
  // so +2 passes and + 2 does not; -0 means no body. The value 26214401 is one byte above 25 MiB
  // (25 * 1024 * 1024 = 26214400) and is refused though no body follows. The length 10 is three
  // bytes of byte order mark plus seven of JSON.
  const Case cases[] = {
      {"/nowhere", "", "", 404, false},
      {"/nowhere", "Content-Length: 1\r\n", "{", 400, true},
      {"/api/objects", "Content-Length: abc\r\n", "", 400, true},
      {"/api/objects", "Content-Length: -5\r\n", "", 400, true},
      {"/api/objects", "Content-Length: + 2\r\n", "{}", 400, true},
      {"/api/objects", "Content-Length: +2\r\n", "{}", 200, false},
      {"/api/objects", "Content-Length: -0\r\n", "", 200, false},
      {"/api/objects", "Content-Length: 26214401\r\n", "", 400, true},
      {"/api/objects", "Content-Length:  2 \r\n", "{}", 200, false},
      {"/api/objects", "Content-Length: \r\n", "", 200, false},
      {"/api/objects", "Content-Length: 10\r\n", "\xEF\xBB\xBF{\"a\":1}", 200, false},
      {"/api/objects", "Content-Length: 3\r\n", "NaN", 400, true},
      {"/api/objects", "Content-Length: 3\r\n", "\"\xff\"", 400, true},  // the answer stays UTF-8
      {"/api/raw", "Content-Length: abc\r\n", "", 200, false},           // reads its own body
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path + " " + row.headers + row.body);
    Response response = send("POST", row.path, row.headers, row.body);
    EXPECT_EQ(response.status, row.status);
    if (row.json_error) {
      EXPECT_TRUE(response.json().contains("error"));
      EXPECT_EQ(response.json().size(), 1u);
    }
  }
  // Without a Content-Length the handler receives an empty object, not null, so it can look up
  // members straight away.
  EXPECT_EQ(send("POST", "/api/objects").json()["body"], Json::object());
  // The byte order mark must be dropped before parsing, or the member a could not be read back.
  EXPECT_EQ(send_body("POST", "/api/objects", "\xEF\xBB\xBF{\"a\":1}").json()["body"]["a"], 1);
}

TEST_F(FrameTest, FailureRulesOfChangingMethods) {
  Response conflict = send_body("POST", "/api/conflict", "{}");
  EXPECT_EQ(conflict.status, 409);
  EXPECT_EQ(conflict.json()["error"], "Šāds kataloga grupas prefikss jau tiek izmantots. Izvēlies citu prefiksu.");
  Response refused = send_body("POST", "/api/refuse", "{}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["error"], "Trūkst adreses.");

  // As with POST, the body is judged first: the broken one gives 400, and only the valid one gets
  // as far as the error page for an unknown path.
  EXPECT_EQ(send_body("PUT", "/nowhere", "{").status, 400);
  EXPECT_TRUE(is_error_page(send_body("PUT", "/nowhere", "{}")));
  EXPECT_EQ(send_body("PUT", "/api/objects/7", "{}").json()["id"], 7);
  // Twenty digits exceed 64 bits. The route pattern still matches, so the answer is a JSON error
  // with status 400 and not a missing page.
  Response overflow = send_body("PUT", "/api/objects/99999999999999999999", "{}");
  EXPECT_EQ(overflow.status, 400);
  EXPECT_TRUE(overflow.json().contains("error"));
  // This id is 2 to the power of 63, one more than INT64_MAX, and the next line sends INT64_MAX
  // itself, so the two pin the limit from both sides.
  EXPECT_EQ(send("DELETE", "/api/objects/9223372036854775808").status, 400);
  EXPECT_EQ(send("DELETE", "/api/objects/9223372036854775807").json()["id"], INT64_MAX);
  // The same exception type that gives 400 on a POST gives 500 on a GET.
  EXPECT_EQ(send("GET", "/api/fails").status, 500);
}

TEST_F(FrameTest, OtherMethodsAndUnparsableRequests) {
  Response head = send("HEAD", "/");
  EXPECT_EQ(head.status, 501);
  // An answer to HEAD must not carry a body, while OPTIONS below gets the same status with one.
  EXPECT_TRUE(head.body.empty());
  Response options = send("OPTIONS", "/api/works");
  EXPECT_EQ(options.status, 501);
  EXPECT_FALSE(options.body.empty());
  // Method names are case-sensitive, so a lower-case get is an unknown method.
  EXPECT_EQ(send("get", "/api/works").status, 501);
  EXPECT_EQ(raw_request(server_->port(), "NONSENSE\r\n\r\n").status, 400);
  // Any error status is accepted here; the test does not fix which one an unsupported protocol
  // version gets.
  EXPECT_GE(raw_request(server_->port(), "GET /api/works HTTP/2.0\r\n\r\n").status, 400);
}

TEST_F(FrameTest, LatvianTextIsSentAsUtf8Bytes) {
  Response response = send("GET", "/api/text");
  EXPECT_NE(response.body.find("saglabāts — ņ"), std::string::npos) << response.body;
  EXPECT_EQ(response.body.find("\\u"), std::string::npos);
}

TEST_F(FrameTest, ForeignHostsAndOriginsAreForbidden) {
  std::string port = std::to_string(server_->port());
  struct Case {
    std::string method;
    std::string headers;
    int status;
  };
  // The Host has to be a loopback name with this server's port, in any letter case, but may be
  // missing altogether. The Origin matters for changing methods only: a foreign one passes on GET
  // and is refused on POST. The text null and a local origin with another port count as foreign
  // too.
  const Case cases[] = {
      {"GET", "Host: evil.example:" + port + "\r\n", 403},
      {"GET", "Host: 127.0.0.1:1\r\n", 403},
      {"GET", "Host: 127.0.0.1\r\n", 403},
      {"HEAD", "Host: evil.example:" + port + "\r\n", 403},  // before the 501 of unknown methods
      {"GET", "Host: LOCALHOST:" + port + "\r\n", 200},
      {"GET", "", 200},  // a command-line client without Host
      {"GET", "Host: 127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\n", 200},
      {"POST", "Host: 127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\n", 403},
      {"POST", "Host: 127.0.0.1:" + port + "\r\nOrigin: null\r\n", 403},
      {"DELETE", "Host: 127.0.0.1:" + port + "\r\nOrigin: http://localhost:1\r\n", 403},
      {"POST", "Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n", 200},
      {"POST", "Host: localhost:" + port + "\r\nOrigin: http://localhost:" + port + "\r\n", 200},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.method + " " + row.headers);
    // Each accepted method gets a target that exists for it, so a status other than 200 comes from
    // the headers and not from the routing. HEAD falls into the last branch, where the host check
    // answers before the path matters.
    std::string target =
        row.method == "GET" ? "/api/works" : (row.method == "POST" ? "/api/objects" : "/api/objects/1");
    Response response =
        raw_request(server_->port(), row.method + " " + target + " HTTP/1.0\r\n" + row.headers + "\r\n");
    EXPECT_EQ(response.status, row.status);
  }
}

TEST_F(FrameTest, ClientsThatStopReadingAreCutOff) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket lazy(context);
  lazy.connect({boost::asio::ip::make_address("127.0.0.1"), server_->port()});
  boost::asio::write(lazy, boost::asio::buffer("GET /api/big HTTP/1.0\r\n" + host() + "\r\n"));
  {
    std::unique_lock lock(big_answer_end.mutex);
    big_answer_end.changed.wait(lock, [] { return big_answer_end.ended; });
  }
  // The server gives up writing after its write limit (nothing is read till
  // then) and closes its end: only the listening socket is left.
  ASSERT_TRUE(eventually([&] { return server_sockets(server_->port()).size() == 1; }));
  std::size_t received = 0;
  boost::system::error_code error;
  std::vector<char> chunk(1 << 20);
  while (!error) received += lazy.read_some(boost::asio::buffer(chunk), error);
  EXPECT_LT(received, BIG_ANSWER);  // the server gave up instead of waiting for ever
  EXPECT_EQ(send("GET", "/api/works").status, 200);
}

TEST_F(FrameTest, StalledClientsAreCutOffAndOthersStillServed) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket stalled(context);
  stalled.connect({boost::asio::ip::make_address("127.0.0.1"), server_->port()});
  // Announces ten bytes and sends one, so the server is left waiting for the other nine until its
  // limit of 500 milliseconds.
  boost::asio::write(stalled,
                     boost::asio::buffer(std::string("POST /api/objects HTTP/1.0\r\nContent-Length: 10\r\n\r\n{")));
  EXPECT_EQ(send("GET", "/api/works").status, 200);  // served meanwhile
  std::string answer;
  boost::system::error_code error;
  char chunk[4096];
  while (!error) answer.append(chunk, stalled.read_some(boost::asio::buffer(chunk), error));
  // An orderly end is required here, so a reset connection would fail the test.
  EXPECT_EQ(error, boost::asio::error::eof);  // the server closed the stalled connection
}

TEST_F(FrameTest, RepeatedFramingHeadersAndCodedBodiesAreRefused) {
  std::string port = std::to_string(server_->port());
  struct Case {
    std::string head;
    std::string body;
    int status;
  };
  // Repeats are refused whatever they hold: two equal lengths as well as two different ones, and a
  // foreign Host in first or second place. A Transfer-Encoding gives 501 even when it is identity
  // and a correct length stands beside it.
  const Case cases[] = {
      {"Host: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n", "", 400},
      {"Host: evil.example\r\nHost: 127.0.0.1:" + port + "\r\n", "", 400},
      {"Origin: http://127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\n", "", 400},
      {"Content-Length: 2\r\nContent-Length: 2\r\n", "{}", 400},
      {"Content-Length: 2\r\nContent-Length: 5\r\n", "{}{}x", 400},
      // A folded line would hide a Content-Length inside the field before it.
      {"X-Note: a\r\n Content-Length: 2\r\n", "{}", 400},
      // A chunked body would otherwise be read as no body at all.
      {"Transfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n", 501},
      {"Transfer-Encoding: identity\r\nContent-Length: 2\r\n", "{}", 501},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.head);
    // Only the row's own headers are sent, as a Host line added by send would change what is
    // repeated. Rows without a Host still pass the host check.
    Response response = raw_request(server_->port(), "POST /api/objects HTTP/1.0\r\n" + row.head + "\r\n" + row.body);
    EXPECT_EQ(response.status, row.status);
    // These refusals come as the HTML page, unlike the JSON errors for a bad Content-Length value.
    EXPECT_TRUE(is_error_page(response));
  }
  EXPECT_EQ(send_body("POST", "/api/objects", "{}").status, 200);
}

TEST_F(FrameTest, HostileJsonBodiesAreRefusedAndTheServerGoesOn) {
  struct Case {
    std::string body;
    std::string error;
  };
  // The text before the brackets is 10 bytes long, so byte 266 named in the error is the 256th
  // opening bracket. With the outer object that makes 257 levels, one more than the 256 that are
  // accepted.
  std::string deep = "{\"notes\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  // In the second row the explicit length 32 keeps the zero byte and the text after it, which a
  // plain literal would lose; the JSON before it takes 27 bytes, so the zero is byte 28. In the
  // third, 1e400 is beyond the range of a double, which ends near 1.8e308.
  const Case cases[] = {
      {deep, "Nederīgs JSON: pārāk dziļa masīvu un objektu ligzdošana (266. baits)."},
      {std::string("{\"items\": [[\"A\", 2, 3, 0]]}\0junk", 32), "Nederīgs JSON: JSON tekstā ir baits 0 (28. baits)."},
      {"{\"transport_price\": 1e400}", "Nederīgs JSON: skaitlis ir pārāk liels."},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.error);
    Response response = send_body("POST", "/api/objects", row.body);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.json(), Json({{"error", row.error}}));
  }
  EXPECT_EQ(send("GET", "/api/works").status, 200);
}

// Large bodies wait for a turn before a byte is read, so that many large
// requests at once cost the memory of a few.
TEST(FrameLimits, OnlyAFewLargeBodiesAreReadAtOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  // Counts the handlers that have read their body and not yet been let go. Both counters are
  // guarded by the mutex.
  int inside = 0;
  // Permits still to be used: each handler that leaves takes one.
  int released = 0;
  auto route = [&](H& h, const RouteParams&, const Json&) {
    // One byte above LARGE_BODY, so that the request falls under the rule for large bodies.
    h.read_body(LARGE_BODY + 1);
    // Locked only after the body is read. A handler waiting for its turn while holding the mutex
    // would keep the others from being counted and released.
    std::unique_lock lock(mutex);
    ++inside;
    changed.notify_all();
    // Parks the handler with its body in memory, so the test can see how many get this far
    // together.
    changed.wait(lock, [&] { return released > 0; });
    --released;
    --inside;
    // Released before the answer is sent, so a slow write does not hold up the other handlers.
    lock.unlock();
    h.send_json(Json{{"ok", true}});
  };
  std::vector<Route> routes = {{"POST", "/big", Body::own, route}};
  ThreadedServer server("127.0.0.1", 0, [&](H& h) { dispatch(h, routes); });
  std::thread serving([&] { server.serve_forever(); });
  std::string request = "POST /big HTTP/1.0\r\nContent-Length: " + std::to_string(LARGE_BODY + 1) + "\r\n\r\n" +
                        std::string(LARGE_BODY + 1, 'x');
  std::vector<std::thread> clients;
  // One client more than there are turns, so exactly one has to wait.
  for (int i = 0; i < LARGE_BODIES_AT_ONCE + 1; ++i) {
    clients.emplace_back([&] { EXPECT_EQ(raw_request(server.port(), request).status, 200); });
  }
  std::unique_lock lock(mutex);
  // First waits until every turn is taken; otherwise the check below could pass merely because the
  // requests had not arrived yet.
  changed.wait(lock, [&] { return inside == LARGE_BODIES_AT_ONCE; });
  // The wait returns the value of its condition, so false means that the extra request did not get
  // in within 300 milliseconds.
  EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return inside > LARGE_BODIES_AT_ONCE; }));
  // One permit for each client, including the one that gets its turn only after another handler
  // has left.
  released = LARGE_BODIES_AT_ONCE + 1;
  changed.notify_all();
  // The handlers need this mutex to wake up, so joining the clients while holding it would never
  // end.
  lock.unlock();
  for (auto& client : clients) client.join();
  server.shutdown();
  serving.join();
}

// The server's own sockets are never inherited by programs the process starts.
TEST_F(FrameTest, SocketsAreCloseOnExec) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket waiting(context);
  waiting.connect({boost::asio::ip::make_address("127.0.0.1"), server_->port()});
  std::vector<int> sockets;
  // The connection is accepted on another thread at some later moment, so the list is read again
  // every 10 milliseconds, for about two seconds at most.
  for (int attempt = 0; attempt < 200 && sockets.size() < 2; ++attempt) {
    sockets = server_sockets(server_->port());  // the listening one, then the accepted one
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(sockets.size(), 2u);
  for (int fd : sockets) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
}

// A server in a child process whose descriptors run out long before its
// connection limit: it must keep serving once idle clients are dropped.
TEST(FrameLimits, RunningOutOfDescriptorsOnlyPausesAccepting) {
  // Carries the port number from the child to the parent, which cannot know it beforehand.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // Lowered in the child only, as the parent has to open 300 sockets of its own. With 64
    // descriptors the child runs out long before its 10000 connections.
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ServerLimits limits{std::chrono::seconds(20), std::chrono::seconds(20), 2, 10000, std::chrono::milliseconds(50)};
    ThreadedServer server(
        "127.0.0.1", 0,
        [](H& h) {
          h.send_json(Json{{"ok", true}});
        },
        limits);
    std::uint16_t port = server.port();
    // Sent only once the server exists, so the parent cannot connect before there is a port to
    // connect to.
    if (::write(ready[1], &port, sizeof port) != sizeof port) _exit(3);
    server.serve_forever();
    // Leaves without the exit handlers and buffered output that the child copied from the test
    // program.
    _exit(0);
  }
  std::uint16_t port = 0;
  ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));

  boost::asio::io_context context;
  // Holds the sockets so that they stay connected and silent until the test ends.
  std::vector<boost::asio::ip::tcp::socket> idle;
  for (int i = 0; i < 300; ++i) {
    idle.emplace_back(context).connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }
  Response answer = raw_request(port, "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0);  // still running
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// With every connection slot taken by clients that send nothing, a new
// client takes the place of the one that has waited longest.
TEST(FrameLimits, IdleClientsMakeRoomForNewOnes) {
  ServerLimits limits{std::chrono::seconds(20), std::chrono::seconds(20), 2, 16, std::chrono::milliseconds(50)};
  ThreadedServer server(
      "127.0.0.1", 0,
      [](H& h) {
        h.send_json(Json{{"ok", true}});
      },
      limits);
  std::thread serving([&] { server.serve_forever(); });
  boost::asio::io_context context;
  std::vector<boost::asio::ip::tcp::socket> idle;
  for (int i = 0; i < 200; ++i) {
    idle.emplace_back(context).connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
  }
  // The server works through the waiting clients, each newer one taking
  // the place of the oldest; at no moment does it hold more than 16.
  std::size_t most_held = 0;
  EXPECT_TRUE(eventually([&] {
    most_held = std::max(most_held, server_sockets(server.port()).size());
    return dropped(idle) >= 16;
  })) << dropped(idle)
      << " dropped";
  EXPECT_LE(most_held, 1u + 16u);  // the listening socket and 16 connections
  EXPECT_EQ(raw_request(server.port(), "GET / HTTP/1.0\r\n\r\n").status, 200);
  server.shutdown();
  serving.join();
}

// A head that has only partly arrived when its connection is accepted is
// read on from where it stopped.
TEST(FrameLimits, HeadsThatArriveInPartsAreReadWhole) {
  // One connection at a time, never dropped for a newer one.
  ServerLimits limits{std::chrono::seconds(20), std::chrono::seconds(20), 2, 1, std::chrono::seconds(20)};
  ThreadedServer server(
      "127.0.0.1", 0,
      [](H& h) {
        h.send_json(Json{{"path", h.path()}});
      },
      limits);
  std::thread serving([&] { server.serve_forever(); });
  boost::asio::io_context context;
  boost::asio::ip::tcp::endpoint address{boost::asio::ip::make_address("127.0.0.1"), server.port()};
  boost::asio::ip::tcp::socket holder(context);
  holder.connect(address);
  ASSERT_TRUE(eventually([&] { return server_holds(server.port(), holder); }));  // the one place is taken
  boost::asio::ip::tcp::socket late(context);
  late.connect(address);
  boost::asio::write(late, boost::asio::buffer(std::string("GET /api/wo")));
  holder.close();  // the place frees and `late` is accepted with its first bytes waiting
  ASSERT_TRUE(eventually([&] { return server_holds(server.port(), late); }));
  boost::asio::write(late, boost::asio::buffer(std::string("rks HTTP/1.0\r\n\r\n")));
  std::string answer;
  boost::system::error_code error;
  char chunk[4096];
  while (!error) answer.append(chunk, late.read_some(boost::asio::buffer(chunk), error));
  EXPECT_EQ(answer.rfind("HTTP/1.0 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("\"path\": \"/api/works\""), std::string::npos) << answer;
  server.shutdown();
  serving.join();
}

TEST_F(FrameTest, HeadsWithBareLineFeedsAreRead) {
  Response get = raw_request(server_->port(), "GET /api/works?q=lf HTTP/1.0\n" + host() + "\n");
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.json()["q"], "lf");
  Response post = raw_request(server_->port(),
                              "\r\nPOST /api/objects HTTP/1.0\nContent-Length: 12\r\n" + host() + "\n{\"name\": 1}\n");
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(post.json()["body"], Json({{"name", 1}}));
}

// The server's own pages and the texts of a request it gave up on are in
// Latvian, like the rest of the interface.
TEST_F(FrameTest, ErrorPagesAndTimeOutsAreInLatvian) {
  for (const auto& target : {"/api/nowhere", "/nowhere"}) {
    Response page = send("GET", target);
    EXPECT_EQ(page.status, 404);
    EXPECT_NE(page.body.find("<html lang=\"lv\">"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("Kļūdas kods: 404 (Not Found)."), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("Nekas neatbilst pieprasītajai adresei."), std::string::npos) << page.body;
  }
  // A body that stops coming: the request is answered when its time runs out.
  Response late =
      send("POST", "/api/objects", "Content-Length: 10\r\n", "{\"na");  // the client's end stays open meanwhile
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(late.json(), Json({{"error", "Pieprasījuma saturs netika saņemts laikā."}}));
}

// A server of two workers, and clients that stall in every way a client
// can: a small body that stops coming, large bodies waiting for their turn
// or stalled in it, a spooled body that stops coming, and answers nobody
// reads. None of them may hold a worker: a small request is still answered.
TEST(FrameLimits, StalledClientsHoldNoWorker) {
  testing::TempDir spool;
  auto large = std::shared_ptr<const ChunkedBody>([] {
    auto body = new_shared_body();
    body->tail() = "\"" + std::string(std::size_t{24} * 1024 * 1024, 'x') + "\"";
    body->finish();
    return body;
  }());
  std::vector<Route> routes = {
      {"GET", "/small", Body::none,
       [](H& h, const RouteParams&, const Json&) {
         h.send_json(Json{{"ok", true}});
       }},
      {"GET", "/large", Body::none, [large](H& h, const RouteParams&, const Json&) { h.send_json_text(large); }},
      {"POST", "/spool", Body::own,
       [](H& h, const RouteParams&, const Json&) {
         h.send_json(Json{{"ok", true}});
       },
       nullptr, FailureRule::by_method,
       [&spool](const RequestHead&) {
         return BodyPlan{BodyPlan::Kind::spooled, 1000000, spool.path(), "body-"};
       }},
      {"POST", "/body", Body::json,
       [](H& h, const RouteParams&, const Json&) {
         h.send_json(Json{{"ok", true}});
       }},
  };
  ServerLimits limits{std::chrono::seconds(60), std::chrono::seconds(60), 2, 0, std::chrono::seconds(60)};
  ThreadedServer server(
      "127.0.0.1", 0, [&](H& h) { dispatch(h, routes); }, limits,
      [&](const RequestHead& head, std::uint16_t port) { return plan_body(head, port, routes); });
  std::thread serving([&] { server.serve_forever(); });

  const std::string stalls[] = {
      "POST /body HTTP/1.0\r\nContent-Length: 10\r\n\r\n{",
      "POST /body HTTP/1.0\r\nContent-Length: 100000\r\n\r\n{",
      "POST /spool HTTP/1.0\r\nContent-Length: 1000000\r\n\r\n{",
      "GET /large HTTP/1.0\r\n\r\n",
  };
  boost::asio::io_context context;
  std::vector<boost::asio::ip::tcp::socket> stalled;
  for (const std::string& stall : stalls) {
    for (int i = 0; i < 4; ++i) {
      auto& socket = stalled.emplace_back(context);
      socket.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
      boost::asio::write(socket, boost::asio::buffer(stall));
    }
  }
  Response answer = raw_request(server.port(), "GET /small HTTP/1.0\r\n\r\n", std::chrono::seconds(20));
  EXPECT_EQ(answer.status, 200);
  // The spooled bodies wait in files of their own, for the owner alone.
  ASSERT_TRUE(eventually([&] { return std::distance(std::filesystem::directory_iterator(spool.path()), {}) == 4; }));
  for (const auto& entry : std::filesystem::directory_iterator(spool.path())) {
    EXPECT_TRUE(entry.path().filename().string().starts_with("body-"));
    EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  stalled.clear();  // the clients go away; the server cleans up after them
  ASSERT_TRUE(eventually([&] { return std::filesystem::is_empty(spool.path()); }));
  EXPECT_EQ(raw_request(server.port(), "GET /small HTTP/1.0\r\n\r\n").status, 200);
  server.shutdown();
  serving.join();
}

// A spooled body reaches its route as a file with exactly the bytes sent,
// which the route may take; one it leaves is removed with the request, and
// one that stopped short is refused.
TEST(FrameLimits, SpooledBodiesArriveAsFiles) {
  testing::TempDir spool;
  std::filesystem::path taken = spool.path() / "taken";
  std::vector<Route> routes = {
      {"POST", "/spool", Body::own,
       [&](H& h, const RouteParams&, const Json&) {
         std::string first = h.read_body(3);
         std::string bytes;
         if (h.query_param("take")) {
           std::optional<std::filesystem::path> file = h.take_body_file();
           bytes = testing::read_file(*file);
           std::filesystem::rename(*file, taken);
         } else {
           bytes = first + h.read_body(std::stoul(*h.content_length()) - 3);
         }
         h.send_json(Json{{"first", first}, {"size", bytes.size()}, {"bytes", bytes.substr(0, 8)}});
       },
       nullptr, FailureRule::by_method,
       [&spool](const RequestHead& head) {
         std::optional<std::uint64_t> length = announced_length(head.content_length);
         return BodyPlan{BodyPlan::Kind::spooled, static_cast<std::size_t>(length.value_or(0)), spool.path(), "body-"};
       }},
  };
  ThreadedServer server(
      "127.0.0.1", 0, [&](H& h) { dispatch(h, routes); },
      ServerLimits{LIMIT, LIMIT, 0, 0, std::chrono::milliseconds(1000)},
      [&](const RequestHead& head, std::uint16_t port) { return plan_body(head, port, routes); });
  std::thread serving([&] { server.serve_forever(); });
  std::string body = "abc" + std::string(300000, 'y') + "z";
  std::string head = "POST /spool?take=1 HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  Response response = raw_request(server.port(), head + body);
  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(response.json(), (Json{{"first", "abc"}, {"size", body.size()}, {"bytes", "abcyyyyy"}}));
  EXPECT_EQ(testing::read_file(taken), body);
  std::filesystem::remove(taken);
  // Read but not taken: gone once answered.
  response = raw_request(server.port(), "POST /spool HTTP/1.0\r\nContent-Length: 4\r\n\r\nwxyz");
  EXPECT_EQ(response.json()["size"], 4);
  EXPECT_TRUE(eventually([&] { return std::filesystem::is_empty(spool.path()); }));
  // Short: the client stops sending and waits; its time runs out.
  response = raw_request(server.port(), "POST /spool HTTP/1.0\r\nContent-Length: 40\r\n\r\nwxyz");
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.json(), Json({{"error", "Pieprasījuma saturs netika saņemts laikā."}}));
  EXPECT_TRUE(eventually([&] { return std::filesystem::is_empty(spool.path()); }));
  server.shutdown();
  serving.join();
}

// A file answer goes out whole from the file, without its size in memory,
// to a reader that takes its time; its file is closed once it is sent.
TEST(FrameLimits, FileAnswersAreSentFromTheirFile) {
  testing::TempDir folder;
  std::filesystem::path path = folder.path() / "answer.bin";
  std::string bytes;
  for (int i = 0; i < 3 * 1024 * 1024; ++i) bytes += static_cast<char>('a' + i % 23);
  testing::write_file(path, bytes);
  std::atomic<int> answered{0};
  std::vector<Route> routes = {
      {"GET", "/file", Body::none,
       [&](H& h, const RouteParams&, const Json&) {
         int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
         h.send_file(fd, bytes.size(), "application/octet-stream", std::string("vesture.bin"));
         ++answered;
       }},
  };
  ThreadedServer server("127.0.0.1", 0, [&](H& h) { dispatch(h, routes); });
  std::thread serving([&] { server.serve_forever(); });
  Response fast = raw_request(server.port(), "GET /file HTTP/1.0\r\n\r\n");
  EXPECT_EQ(fast.status, 200);
  EXPECT_EQ(fast.header("Content-Length"), std::to_string(bytes.size()));
  EXPECT_EQ(fast.header("Content-Disposition"), "attachment; filename=\"vesture.bin\"");
  EXPECT_TRUE(fast.body == bytes);

  // A client that reads slowly: the worker is done long before the file is sent.
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket slow(context);
  slow.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
  boost::asio::write(slow, boost::asio::buffer(std::string("GET /file HTTP/1.0\r\n\r\n")));
  ASSERT_TRUE(eventually([&] { return answered == 2; }));
  std::string answer;
  boost::system::error_code error;
  char chunk[4096];
  while (!error) answer.append(chunk, slow.read_some(boost::asio::buffer(chunk), error));
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), bytes);
  // Every descriptor of the file is closed: only the file's own path names it.
  ASSERT_TRUE(eventually([&] {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ignored;
      if (std::filesystem::read_symlink(entry.path(), ignored) == path) return false;
    }
    return true;
  }));
  server.shutdown();
  serving.join();
}

}  // namespace
}  // namespace korvo::http
