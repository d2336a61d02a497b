// Reading the head of one HTTP request: the request line and the header
// fields up to the blank line, parsed by Boost.Beast, with the framing rules
// of this server:
// - more than one Host, Origin or Content-Length field, or a folded line:
//   refused with 400, since either would leave the server and a proxy in
//   doubt which value counts;
// - any Transfer-Encoding: refused with 501 (no request of ours needs a
//   coded body, and reading such a body as empty would lose it);
// - HTTP/2 and later: 505; a head above MAX_HEAD bytes: 431; anything Beast
//   cannot parse: 400.
// The Content-Length value is kept raw: the routes read the body under
// their own rules. Pure function; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvo::http {

// The largest request head that is read at all.
inline constexpr std::size_t MAX_HEAD = std::size_t{64} * 1024;

struct RequestHead {
  std::string method;  // as sent ("GET", "HEAD", "get" ...)
  std::string target;  // the raw request target
  int version = 10;    // 10 for HTTP/1.0, 11 for HTTP/1.1
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> content_length;  // the raw Content-Length value, when sent
  std::string body_start;                     // body bytes already read with the head
};

// The first value of header `name` (compared without case).
std::optional<std::string> header_value(const RequestHead& head, std::string_view name);

// The items of a header's comma-separated list, each without the white
// space around it; empty items are left out.
std::vector<std::string_view> header_list_items(std::string_view value);

struct HeadReading {
  enum class State { incomplete, complete, refused };
  State state = State::incomplete;
  RequestHead head;  // when complete
  int status = 0;    // when refused: the status of the error page to answer
};

// Reads `received`, the bytes of the connection so far. Incomplete while the
// blank line that ends the head has not arrived (and the head is not yet too
// large); complete with the head and the body bytes that followed it.
HeadReading read_request_head(std::string_view received);

}  // namespace korvo::http
