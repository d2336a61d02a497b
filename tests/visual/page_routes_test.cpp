// Tests of the page routes over a real server: a temporary resource folder
// with its own index.html and static files, and a copy of the fixture assets
// folder, plus one request for "/" over the source tree's own files.
#include "korvo/server/pages/page_routes.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common_core/core/json.hpp"
#include "common_core/visual/assets.hpp"
#include "common_core/visual/composition.hpp"
#include "korvo/server/pages/file_answer.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::pages {
namespace {

namespace fs = std::filesystem;
using json::Json;

using testing::read_file;
using testing::write_file;

const std::string PAGE =
    "<!doctype html>\n<body><!-- family-sidebar --><main><!-- family-topbar --></main>"
    "<!-- family-footer --></body>\n";

// A resource folder, an assets folder and a server over both. The folders
// sit side by side, so "outside.txt" lies just outside "static".
class PageRoutesTest : public ::testing::Test {
 protected:
  // The files are in place before the service starts over them. Tests may change them later, as
  // requests are expected to see the folders' present state.
  void SetUp() override {
    fs::copy(fs::path(KORVO_TEST_DATA_DIR) / "assets", assets(), fs::copy_options::recursive);
    write_file(root() / "index.html", PAGE);
    write_file(root() / "static" / "app.css", "body{}");
    write_file(root() / "static" / "js" / "main.js", "export {};");
    write_file(root() / "outside.txt", "outside");
    service_ = std::make_unique<testing::TestService>(root(), assets());
  }
  // Stops the server while the folders it serves from still exist.
  void TearDown() override { service_.reset(); }

  fs::path root() const { return dir_.path() / "resources"; }
  fs::path assets() const { return dir_.path() / "assets"; }
  fs::path static_dir() const { return root() / "static"; }
  testing::Response get(const std::string& target) const { return service_->get(target); }
  // The expected page is computed by visual::render_index from the assets as they are now. A
  // comparison with it shows that the route serves that result, not that the result is right, so
  // tests also look for literal text.
  std::string composed(const std::string& page) const {
    return visual::render_index(page, "korvo", assets(), visual::family_footer());
  }

  testing::TempDir dir_;
  std::unique_ptr<testing::TestService> service_;
};

TEST_F(PageRoutesTest, IndexIsComposedAnewOnEveryRequest) {
  auto first = get("/");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(first.body, composed(PAGE));
  EXPECT_EQ(first.header("Content-Length"), std::to_string(first.body.size()));
  EXPECT_NE(first.body.find("KORVO \u00B7 v3.1"), std::string::npos);

  // Page and footer template both change while the server runs; the next answer must show both, so
  // neither may be kept from the first request.
  write_file(root() / "index.html", "<p><!-- family-footer --></p>");
  write_file(assets() / "shared" / "footer.html", "<footer class=\"app-footer\">{{identity}}</footer>");
  EXPECT_EQ(get("/").body, "<p><footer class=\"app-footer\">KORVO \u00B7 v3.1</footer></p>");

  // A page without markers is served as it is.
  std::string plain("<p>\r\n\xFF plain</p>", 16);
  // The 16 bytes are 3 for the tag, 2 for the line end, 1 for 0xFF, 6 for " plain" and 4 for the
  // closing tag. 0xFF is never valid UTF-8, so the comparison fails if the page is re-encoded or
  // its line ends are changed.
  write_file(root() / "index.html", plain);
  EXPECT_EQ(get("/").body, plain);
}

TEST_F(PageRoutesTest, IndexHasOnlyOneWay) {
  EXPECT_EQ(get("/index.html").status, 404);
  EXPECT_EQ(get("/static/../index.html").status, 404);
  // A missing page is answered as not found, unlike a page that exists but cannot be composed,
  // which gives 500 in the next test.
  fs::remove(root() / "index.html");
  EXPECT_EQ(get("/").status, 404);
}

TEST_F(PageRoutesTest, FailingCompositionEndsOnlyThatRequest) {
  Json products = json::parse(read_file(assets() / "shared" / "products.json"));
  Json good = products;
  // A number where the navigation needs a text makes the composition fail, while the file stays
  // valid JSON.
  products["korvo"]["navigation"][0]["label"] = 7;
  write_file(assets() / "shared" / "products.json", json::dump_indented(products));

  auto failed = get("/");
  EXPECT_EQ(failed.status, 500);
  // There is no space after the semicolon here, unlike in the type of the composed page, so this
  // also tells the server's error answer from a page.
  EXPECT_EQ(failed.header("Content-Type"), "text/html;charset=utf-8");
  EXPECT_EQ(get("/static/app.css").status, 200);
  EXPECT_EQ(get("/shared/ui-icons.svg").status, 200);
  // Only shows that the broken page does not reach the API; which other status the route gives
  // does not matter here.
  EXPECT_NE(get("/api/bootstrap").status, 500);

  // Restoring the file is enough, without a restart: the failure must not be remembered.
  write_file(assets() / "shared" / "products.json", json::dump_indented(good));
  EXPECT_EQ(get("/").status, 200);
}

TEST_F(PageRoutesTest, SharedAssetsAreServedFromTheirMappedFiles) {
  for (const auto& asset : visual::PUBLIC_ASSETS) {
    SCOPED_TRACE(asset.url_path);
    auto response = get(std::string(asset.url_path));
    EXPECT_EQ(response.status, 200);
    // URL and file are separate columns of the table, so the body is compared with the mapped file
    // and not with one guessed from the URL.
    EXPECT_EQ(response.body, read_file(assets() / asset.file));
    EXPECT_EQ(response.header("Content-Type"), media_type(std::string(asset.file)));
  }
  // The loop takes its expected type from media_type itself; this literal value pins one result
  // independently.
  EXPECT_EQ(get("/shared/izaro-family.svg").header("Content-Type"), "image/svg+xml");

  // Only the eight paths are routes: the configuration and the templates are not served.
  EXPECT_EQ(get("/shared/products.json").status, 404);
  EXPECT_EQ(get("/shared/footer.html").status, 404);
  EXPECT_EQ(get("/brand/izaro-family.svg").status, 404);

  // One asset removed while the server runs gives 404 for itself alone; the other assets and the
  // page go on working.
  fs::remove(assets() / "shared" / "office-dialog.js");
  EXPECT_EQ(get("/shared/office-dialog.js").status, 404);
  EXPECT_EQ(get("/shared/office-text.js").status, 200);
  EXPECT_EQ(get("/").status, 200);
}

TEST_F(PageRoutesTest, StaticPathsStayInsideTheStaticFolder) {
  // Percent sequences are not decoded: "/static/a%20b.css" must find the file with that literal
  // name. The file "a b.css" exists so that a decoding server would answer "decoded" and fail the
  // row.
  write_file(static_dir() / "a%20b.css", "literal");
  write_file(static_dir() / "a b.css", "decoded");
  write_file(static_dir() / "%2e%2e" / "outside.txt", "literal dots");
  // What counts is where a link leads: "up" and "leak.txt" lead out of the static folder and are
  // refused, while "alias.css" leads to a file inside it and is served.
  fs::create_directory_symlink(root(), static_dir() / "up");
  fs::create_symlink(root() / "outside.txt", static_dir() / "leak.txt");
  fs::create_symlink(static_dir() / "app.css", static_dir() / "alias.css");

  struct Row {
    std::string target;
    int status;
    std::string body;
  };
  // An absolute path is appended because joining one to a std::filesystem::path replaces the left
  // side: static / "/tmp/x" is "/tmp/x". The server must not end up there.
  const std::string outside_abs = (root() / "outside.txt").string();
  // Dot segments are allowed as long as the result stays inside: "js/../app.css" is served,
  // "js/../../outside.txt" is not. Folders are not found with or without a closing slash, and the
  // drive and backslash forms get 404 as well.
  const std::vector<Row> rows = {
      {"/static/app.css", 200, "body{}"},
      {"/static/js/main.js", 200, "export {};"},
      {"/static/js/../app.css", 200, "body{}"},
      {"/static/alias.css", 200, "body{}"},
      {"/static/a%20b.css", 200, "literal"},
      {"/static/%2e%2e/outside.txt", 200, "literal dots"},
      {"/static/app.css?v=3", 200, "body{}"},
      {"/static/", 404, ""},
      {"/static", 404, ""},
      {"/static/js", 404, ""},
      {"/static/js/", 404, ""},
      {"/static/missing.css", 404, ""},
      {"/static/../outside.txt", 404, ""},
      {"/static/js/../../outside.txt", 404, ""},
      {"/static/%2e%2e%2foutside.txt", 404, ""},
      {"/static/" + outside_abs, 404, ""},
      {"/static//" + outside_abs, 404, ""},
      {"/static/up/outside.txt", 404, ""},
      {"/static/leak.txt", 404, ""},
      {"/static/C:/Windows/win.ini", 404, ""},
      {"/static/C:outside.txt", 404, ""},
      {"/static/..\\outside.txt", 404, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    auto response = get(row.target);
    EXPECT_EQ(response.status, row.status);
    // The body column counts only for served files; the empty text in the 404 rows is not
    // compared.
    if (row.status == 200) {
      EXPECT_EQ(response.body, row.body);
    }
  }
}

TEST_F(PageRoutesTest, StaticFilesCarryTheMediaTypeOfTheirExtension) {
  struct Row {
    std::string name, type;
  };
  // "A.CSS" shows that the case of the extension does not matter. An unknown extension and a name
  // without one both give the general binary type.
  const std::vector<Row> rows = {
      {"a.html", "text/html"},
      {"a.js", "text/javascript"},
      {"a.css", "text/css"},
      {"a.svg", "image/svg+xml"},
      {"a.json", "application/json"},
      {"a.png", "image/png"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.woff2", "font/woff2"},
      {"a.txt", "text/plain"},
      {"A.CSS", "text/css"},
      {"a.bin", "application/octet-stream"},
      {"noext", "application/octet-stream"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(static_dir() / "types" / row.name, "x");
    auto response = get("/static/types/" + row.name);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), row.type);
  }
}

// One connection that asks several requests in turn, reading each answer by
// its Content-Length (none: no body, as for 304).
class KeptConnection {
 public:
  // The tests need their own client here because raw_request reads until the connection closes,
  // which a kept connection does not do after an answer. Port and address are put into network
  // byte order.
  explicit KeptConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~KeptConnection() { ::close(fd_); }

  // The answer's status line, its headers and body.
  struct Answer {
    std::string status_line;
    testing::Response response;
  };

  // `head` must include its closing blank line. Bytes that arrive beyond the current answer stay
  // in received_ for the next call, so answers have to be asked for and read in order.
  Answer ask(const std::string& head) {
    // With MSG_NOSIGNAL, sending on a connection the server has closed fails this expectation
    // instead of ending the test program with SIGPIPE.
    EXPECT_EQ(::send(fd_, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    std::size_t end;
    // Looks at the bytes already received before reading, since waiting for more when the head is
    // already there could block.
    while ((end = received_.find("\r\n\r\n")) == std::string::npos && more()) {
    }
    Answer answer;
    // The connection ended before a whole head came: the caller gets status 0 and an empty status
    // line.
    if (end == std::string::npos) return answer;
    std::string head_text = received_.substr(0, end);
    received_.erase(0, end + 4);
    std::size_t line_end = head_text.find("\r\n");
    answer.status_line = head_text.substr(0, line_end);
    answer.response.status = std::stoi(answer.status_line.substr(9, 3));
    for (std::size_t at = line_end + 2; at < head_text.size();) {
      // The last header has no line end of its own, as the head was cut before the blank line;
      // find then gives npos, which std::min turns into the end of the text.
      std::size_t next = std::min(head_text.find("\r\n", at), head_text.size());
      std::string line = head_text.substr(at, next - at);
      std::size_t colon = line.find(':');
      // Skips the colon and the one space after it, so headers are expected in the form "Name:
      // value".
      answer.response.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
      at = next + 2;
    }
    std::string length = answer.response.header("Content-Length");
    std::size_t size = length.empty() ? 0 : std::stoul(length);
    while (received_.size() < size && more()) {
    }
    // Takes exactly the announced length. One byte more or less would shift the start of every
    // later answer on this connection.
    answer.response.body = received_.substr(0, size);
    received_.erase(0, size);
    return answer;
  }

  // True when the server has closed the connection (after what it sent).
  bool closed_by_server() {
    // Reads until recv has nothing more to give, so the call returns only once the connection has
    // ended.
    while (more()) {
    }
    return true;
  }

 private:
  // Waits for the next piece. Both the server's close (0) and an error (negative) give false,
  // which ends the loops that call this.
  bool more() {
    char buffer[65536];
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    received_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int fd_;
  // Bytes read from the socket but not yet handed out in an answer.
  std::string received_;
};

std::string gunzip(const std::string& compressed) {
  z_stream stream{};
  // 15 is the largest window size; adding 16 tells zlib to expect a gzip header and trailer
  // instead of its own format.
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  // Z_FINISH expects the whole output to fit in one call, so the text may be at most 1 << 20 =
  // 1048576 bytes; a longer one fails the Z_STREAM_END check.
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

// A reload sends no body that did not change: each file has a tag of its
// bytes, a current copy gets 304, and an HTTP/1.1 client asks for the next
// file on the same connection; a client that asks for gzip gets the same
// bytes compressed under a tag of their own.
TEST_F(PageRoutesTest, FilesAreKeptByTheBrowserAndAskedForOnOneConnection) {
  // 3000 equal bytes compress to far less than a tenth, which the size check below relies on
  // (under 300 bytes).
  std::string script(3000, 'x');
  write_file(static_dir() / "big.js", script);
  write_file(static_dir() / "vendor" / "lib-1.2.3" / "lib.min.js", "lib");
  write_file(static_dir() / "vendor" / "lib" / "lib.js", "unversioned");
  std::string host = "Host: 127.0.0.1:" + std::to_string(service_->port()) + "\r\n";
  // No Connection header is sent, as HTTP/1.1 keeps a connection open by default. Each line in
  // `extra` must bring its own line end.
  auto get_on = [&](KeptConnection& connection, const std::string& target, const std::string& extra = "") {
    return connection.ask("GET " + target + " HTTP/1.1\r\n" + host + extra + "\r\n");
  };

  // All requests of this test share this connection, so each correct answer also shows that the
  // one before left it open and sent exactly its announced length.
  KeptConnection connection(service_->port());
  auto first = get_on(connection, "/static/big.js");
  EXPECT_EQ(first.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(first.response.body, script);
  std::string tag = first.response.header("ETag");
  // no-cache lets the browser keep a copy but makes it ask before each use, which is what leads to
  // the 304 answers below.
  EXPECT_EQ(first.response.header("Cache-Control"), "no-cache");
  // Sent with the uncompressed form as well, so that a cache knows the answer depends on what the
  // client accepts.
  EXPECT_EQ(first.response.header("Vary"), "Accept-Encoding");
  EXPECT_EQ(first.response.header("Content-Encoding"), "");

  // An answer larger than the socket takes at once is written on by the
  // server's I/O thread, which then reads the next request.
  std::string large(std::size_t{8} << 20, 'l');
  write_file(static_dir() / "large.bin", large);
  EXPECT_EQ(get_on(connection, "/static/large.bin").response.body, large);

  auto again = get_on(connection, "/static/big.js", "If-None-Match: " + tag + "\r\n");
  EXPECT_EQ(again.status_line, "HTTP/1.1 304 Not Modified");
  EXPECT_EQ(again.response.body, "");
  EXPECT_EQ(again.response.header("ETag"), tag);

  // gzip has to be recognised although it comes second in the list and carries a weight.
  auto compressed = get_on(connection, "/static/big.js", "Accept-Encoding: br, gzip;q=0.8\r\n");
  EXPECT_EQ(compressed.response.header("Content-Encoding"), "gzip");
  EXPECT_LT(compressed.response.body.size(), script.size() / 10);
  EXPECT_EQ(gunzip(compressed.response.body), script);
  std::string compressed_tag = compressed.response.header("ETag");
  // The two forms differ in their bytes, so a shared tag could confirm a compressed copy for a
  // client holding the plain one.
  EXPECT_NE(compressed_tag, tag);
  auto compressed_again =
      get_on(connection, "/static/big.js", "Accept-Encoding: gzip\r\nIf-None-Match: " + compressed_tag + "\r\n");
  EXPECT_EQ(compressed_again.response.status, 304);
  // A weight of 0 means that the client refuses gzip, so merely finding the word in the header is
  // not enough.
  EXPECT_EQ(get_on(connection, "/static/big.js", "Accept-Encoding: gzip;q=0\r\n").response.header("Content-Encoding"),
            "");

  // A folder name with a version means that its content does not change, so the copy may be used
  // for 31536000 seconds (365 days) without asking. The same kind of file in the plain "lib"
  // folder must still be asked for.
  EXPECT_EQ(get_on(connection, "/static/vendor/lib-1.2.3/lib.min.js").response.header("Cache-Control"),
            "public, max-age=31536000, immutable");
  EXPECT_EQ(get_on(connection, "/static/vendor/lib/lib.js").response.header("Cache-Control"), "no-cache");

  // A changed file has a new tag: the old copy is no longer current.
  write_file(static_dir() / "big.js", script + "y");
  auto changed = get_on(connection, "/static/big.js", "If-None-Match: " + tag + "\r\n");
  EXPECT_EQ(changed.response.status, 200);
  EXPECT_EQ(changed.response.body, script + "y");
  EXPECT_NE(changed.response.header("ETag"), tag);

  // The composed page has its tag too.
  auto page = get_on(connection, "/");
  EXPECT_EQ(page.response.body, composed(PAGE));
  // The tag belongs to the composed result; as neither the page nor its assets changed between the
  // two requests, it must match again.
  EXPECT_EQ(get_on(connection, "/", "If-None-Match: " + page.response.header("ETag") + "\r\n").response.status, 304);
}

// Where the request does not allow another on its connection, or the answer
// is not a page file, the answer is HTTP/1.0 and the connection closes as
// before.
TEST_F(PageRoutesTest, OtherAnswersCloseTheirConnection) {
  std::string host = "Host: 127.0.0.1:" + std::to_string(service_->port()) + "\r\n";
  // One row for each reason to close: an HTTP/1.0 request, a "Close" within a list and in another
  // case, a file that is not found, and an answer from the API.
  const std::vector<std::string> requests = {
      "GET /static/app.css HTTP/1.0\r\n" + host,
      "GET /static/app.css HTTP/1.1\r\n" + host + "Connection: keep-alive, Close\r\n",
      "GET /static/missing.css HTTP/1.1\r\n" + host,
      "GET /api/settings-probe HTTP/1.1\r\n" + host,
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    // Each row needs a new connection, as the server ends the one before.
    KeptConnection connection(service_->port());
    auto answer = connection.ask(request + "\r\n");
    // The HTTP/1.1 requests are answered as HTTP/1.0 too, which tells the client not to expect
    // another answer.
    EXPECT_EQ(answer.status_line.substr(0, 9), "HTTP/1.0 ");
    EXPECT_TRUE(connection.closed_by_server());
  }
}

TEST(PageRoutesRealFiles, IndexOfTheSourceTreeIsComposed) {
  testing::TestService service;
  auto response = service.get("/");
  // Without a page the checks below would only add noise, so the test stops here and shows the
  // server's answer.
  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(response.body.find("app-footer"), std::string::npos);
  EXPECT_NE(response.body.find("KORVO \u00B7 v3.1"), std::string::npos);
  for (std::string_view marker : {visual::SIDEBAR_MARKER, visual::TOPBAR_MARKER, visual::FOOTER_MARKER}) {
    // A marker still in the page means that its part was not filled in.
    EXPECT_EQ(response.body.find(marker), std::string::npos) << marker;
  }
}

}  // namespace
}  // namespace korvo::pages
