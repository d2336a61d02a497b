// H: one HTTP request and its answer. The server makes one H per request;
// route code reads the request through it and answers through it, exactly
// once. An H belongs to the thread that serves its connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common_core/core/json.hpp"
#include "korvo/server/http/chunked_body.hpp"
#include "korvo/server/http/request_head.hpp"

namespace korvo::http {

using json::Json;

// The largest JSON request body of an ordinary route that is read at all: a
// work record of thousands of lines fits, and its parsed form (a tree that
// costs ten to thirty times the text) stays within tens of megabytes. The
// import reads its own, larger body by its own rules.
inline constexpr std::size_t MAX_JSON_BODY = std::size_t{1024} * 1024;

// Bodies above LARGE_BODY are read by at most LARGE_BODIES_AT_ONCE requests at
// a time; the others wait for their turn before reading a byte, so many
// large requests at once cost the memory of a few.
inline constexpr std::size_t LARGE_BODY = std::size_t{64} * 1024;
inline constexpr std::ptrdiff_t LARGE_BODIES_AT_ONCE = 2;

// The byte stream of one connection, as the server gives it to H.
class Transport {
 public:
  virtual ~Transport() = default;
  // Reads up to `size` bytes; 0 at the end of the stream. Throws on a time-out.
  virtual std::size_t read_some(char* buffer, std::size_t size) = 0;
  // Writes every byte. Throws when the peer is gone.
  virtual void write_all(std::string_view data) = 0;
  // Writes the answer's last bytes; nothing is written after them.
  virtual void write_last(std::string_view data) { write_all(data); }
};

// A success answer decided inside a connection block, written once the
// block has committed.
struct Answer {
  int status = 200;
  Json body;
};

class H {
 public:
  H(RequestHead head, Transport& transport, std::uint16_t server_port);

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

  // Reads exactly `size` bytes of body, first waiting for a turn when it is a
  // large body (the turn is kept until the request ends). Throws korvo::Error
  // when the client sends fewer bytes.
  std::string read_body(std::size_t size);

  // Answers. Each writes the whole answer; the first one wins.
  void send_json(const Json& object, int status = 200);
  // A 200 answer of JSON text already written, chunk by chunk.
  void send_json_text(const ChunkedBody& body);
  void send_bytes(std::string_view data, std::string_view content_type = "application/octet-stream",
                  const std::optional<std::string>& filename = std::nullopt, int status = 200);
  // The error response {"error": message}.
  void send_error(int status, const std::string& message);
  // The server's own HTML error page (no body for HEAD).
  void send_error_page(int status);
  bool answered() const { return answered_; }

  // The server's hook for log lines: the service keeps no access log.
  void log_message(std::string_view) {}

 private:
  void send(int status, const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body,
            bool with_body = true);
  // The head, then the body's pieces one after another (none for HEAD).
  void send_pieces(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                   const std::vector<std::string_view>& pieces);

  RequestHead head_;
  Transport& transport_;
  std::uint16_t server_port_;
  std::string path_;
  std::string query_;
  std::size_t body_consumed_ = 0;
  bool answered_ = false;
  std::shared_ptr<void> large_body_turn_;  // released when the request ends
};

// Reads the request body as JSON: no body is the empty object; a leading
// byte-order mark is skipped. Throws korvo::Error (bad Content-Length, a body
// above MAX_JSON_BODY, a short body) or json::ParseError.
Json json_body(H& h);

inline void send_json(H& h, const Json& object, int status = 200) { h.send_json(object, status); }

inline void send_bytes(H& h, std::string_view data, std::string_view content_type = "application/octet-stream",
                       const std::optional<std::string>& filename = std::nullopt, int status = 200) {
  h.send_bytes(data, content_type, filename, status);
}

// The body length the request announces: 0 without Content-Length or with a
// blank one; otherwise a decimal whole number, blanks around and a sign
// allowed (-0 is 0). Throws korvo::Error "Nederīga Content-Length vērtība."
// for anything else or a negative number.
std::uint64_t announced_body_length(const H& h);

// The standard reason phrase of an HTTP status.
std::string_view reason_phrase(int status);

}  // namespace korvo::http
