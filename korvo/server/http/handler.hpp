// H: one HTTP request and its answer. The server makes one H per request;
// route code reads the request through it and answers through it, exactly
// once. An H belongs to the thread that serves its connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common_core/core/error.hpp"
#include "common_core/core/json.hpp"
#include "korvo/server/http/chunked_body.hpp"
#include "korvo/server/http/request_body.hpp"
#include "korvo/server/http/request_head.hpp"

namespace korvo::http {

using json::Json;

// An answer's body as an open file: `size` bytes from its start. The file
// is closed with its owner (a file already removed from its folder is then
// gone).
struct FileBody {
  FileBody(int fd, std::uint64_t size) : fd(fd), size(size) {}
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  int fd;
  std::uint64_t size;
};

// An answer as it goes out: the status line and headers, then the body,
// owned here, shared with other answers of the same text, or a file.
struct OutgoingAnswer {
  std::string head;
  std::string body;
  SharedBody shared_body;          // when set, the body instead of `body`
  std::shared_ptr<FileBody> file;  // when set, sent after the pieces
  bool with_body = true;           // false for HEAD: the head alone
  // The connection stays open for the client's next request once this
  // answer is out (HTTP/1.1); otherwise it closes after the answer.
  bool keep_alive = false;

  // The bytes to send, in order; they stay valid as long as this answer.
  std::vector<std::string_view> pieces() const;
};

// Where H sends its one answer: the connection of its request.
class Transport {
 public:
  virtual ~Transport() = default;
  // Sends the whole answer; nothing is sent after it. Never waits for the
  // peer: what the socket does not take at once is written on by the
  // server's I/O thread, which owns `answer` until then. A peer that has
  // gone away loses its answer; nobody else notices.
  virtual void send(OutgoingAnswer answer) = 0;
};

// The request's time ran out before its body had arrived.
struct RequestTimedOut : Error {
  RequestTimedOut() : Error("Pieprasījuma saturs netika saņemts laikā.", ErrorKind::invalid_input) {}
};

// A success answer decided inside a connection block, written once the
// block has committed.
struct Answer {
  int status = 200;
  Json body;
};

class H {
 public:
  H(RequestHead head, ReceivedBody body, Transport& transport, std::uint16_t server_port);
  // A request without a body.
  H(RequestHead head, Transport& transport, std::uint16_t server_port);
  ~H();
  H(const H&) = delete;
  H& operator=(const H&) = delete;

  const RequestHead& head() const { return head_; }
  const std::string& method() const { return head_.method; }
  const std::string& target() const { return head_.target; }
  // The routing path: the target without query, fragment and the ";..." of
  // its last segment; not percent-decoded.
  const std::string& path() const { return path_; }
  const std::string& query_string() const { return query_; }
  std::uint16_t server_port() const { return server_port_; }

  // The first value of a header (name compared without case).
  std::optional<std::string> header(std::string_view name) const;
  // The raw Content-Length value, when the request sent one.
  const std::optional<std::string>& content_length() const { return head_.content_length; }
  // The first non-empty value of a query parameter, decoded by the form rules.
  std::optional<std::string> query_param(std::string_view name) const;

  // The next `size` bytes of the body the server received (from memory or
  // its spool file), continuing where the previous read stopped. Throws
  // korvo::Error when fewer arrived (or were planned), RequestTimedOut when
  // the body's time ran out, and korvo::Error for a spool file that could not
  // be written or read.
  std::string read_body(std::size_t size);
  // The spooled body's file, which the caller then owns and must remove;
  // nullopt when the body was not spooled. Throws as read_body does when the
  // body did not arrive whole.
  std::optional<std::filesystem::path> take_body_file();

  // Answers. Each writes the whole answer; the first one wins.
  void send_json(const Json& object, int status = 200);
  // A 200 answer of JSON text already written, chunk by chunk (kept alive
  // until it is sent).
  void send_json_text(SharedBody body);
  void send_bytes(std::string data, std::string_view content_type = "application/octet-stream",
                  const std::optional<std::string>& filename = std::nullopt, int status = 200);
  // The same with the body of an open file (`size` bytes from its start),
  // which the answer owns and closes once sent: a large answer written to a
  // file first costs no memory of its size.
  void send_file(int fd, std::uint64_t size, std::string_view content_type,
                 const std::optional<std::string>& filename = std::nullopt, int status = 200);
  // A 200 answer of `data` with headers of the route's own (validators,
  // Cache-Control, Content-Encoding) after the content type and length.
  using Headers = std::vector<std::pair<std::string, std::string>>;
  void send_bytes_with(std::string data, std::string_view content_type, const Headers& extra);
  // 304: the client's copy is current; `extra` repeats its validators.
  void send_not_modified(const Headers& extra);
  // The answers of this request may keep the connection open for the
  // client's next request, where the request allows it: HTTP/1.1, GET or
  // HEAD without a body, no "Connection: close". Set before answering.
  void keep_alive_if_possible();
  // The error response {"error": message}, or {"error": message, "field":
  // field} for a refusal that names its field.
  void send_error(int status, const std::string& message, const std::string& field = {});
  // The server's own HTML error page (no body for HEAD).
  void send_error_page(int status);
  bool answered() const { return answered_; }

  // The server's hook for log lines: the service keeps no access log.
  void log_message(std::string_view) {}

 private:
  // The head of the answer (status line, the server's headers, `headers`),
  // then `body` or `shared_body`; nothing when an answer went out already.
  void send(int status, const Headers& headers, std::string body, SharedBody shared_body = nullptr,
            bool with_body = true, std::shared_ptr<FileBody> file = nullptr);
  // The headers of a body of `content_type`, `size` bytes, saved as `filename`.
  static Headers body_headers(std::string_view content_type, const std::optional<std::string>& filename,
                              std::uint64_t size);
  // Throws the failure of a body that did not arrive whole.
  void check_body_arrived() const;

  RequestHead head_;
  ReceivedBody body_;
  Transport& transport_;
  std::uint16_t server_port_;
  std::string path_;
  std::string query_;
  std::size_t body_consumed_ = 0;
  bool answered_ = false;
  bool keep_alive_ = false;
  int spool_fd_ = -1;  // the spool file, opened for reading at the first read_body
};

// Reads the request body as JSON: no body is the empty object; a leading
// byte-order mark is skipped. Throws korvo::Error: a bad Content-Length, a
// body above MAX_JSON_BODY, a short body, or "Nederīgs JSON: ..." with the
// parser's text.
Json json_body(H& h);

inline void send_json(H& h, const Json& object, int status = 200) { h.send_json(object, status); }

inline void send_bytes(H& h, std::string data, std::string_view content_type = "application/octet-stream",
                       const std::optional<std::string>& filename = std::nullopt, int status = 200) {
  h.send_bytes(std::move(data), content_type, filename, status);
}

// The body length the request announces (announced_length). Throws
// korvo::Error "Nederīga Content-Length vērtība." where that has none.
std::uint64_t announced_body_length(const H& h);

// The standard reason phrase of an HTTP status.
std::string_view reason_phrase(int status);

}  // namespace korvo::http
