// Fuzzes the request head reader with the bytes a client might send.
// Besides crashes and sanitizer reports it checks what the reader promises: a
// refusal carries one of its four statuses, an incomplete reading has no
// blank line yet (lines end in CRLF or a bare LF), and neither a refusal nor a complete head depends on the
// body bytes that came with the head (the head alone, or the head with other
// body bytes, reads alike).
#include <string>

#include "common_core/core/text.hpp"
#include "fuzz/fuzz_support.hpp"
#include "korvo/server/http/request_head.hpp"

namespace {

using korvo::fuzz::check;
using korvo::http::HeadReading;
using korvo::http::read_request_head;

bool same_head(const korvo::http::RequestHead& a, const korvo::http::RequestHead& b) {
  return a.method == b.method && a.target == b.target && a.headers == b.headers && a.content_length == b.content_length;
}

// Where the body starts: after the first blank line that follows a line
// with text, lines ending in LF with or without CR before it; npos while
// there is none.
std::size_t body_start_of(std::string_view received) {
  bool text_seen = false;
  std::size_t pos = 0;
  for (std::size_t end; (end = received.find('\n', pos)) != std::string_view::npos; pos = end + 1) {
    std::size_t length = end - pos;
    if (length > 0 && received[end - 1] == '\r') --length;
    if (length > 0) {
      text_seen = true;
    } else if (text_seen) {
      return end + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view received = korvo::fuzz::as_text(data, size);
  HeadReading reading = read_request_head(received);
  std::size_t body_start = body_start_of(received);

  switch (reading.state) {
    case HeadReading::State::refused:
      check(reading.status == 400 || reading.status == 431 || reading.status == 501 || reading.status == 505,
            "refusal with an unexpected status", std::to_string(reading.status));
      if (body_start != std::string_view::npos && reading.status != 431) {
        HeadReading again = read_request_head(received.substr(0, body_start));
        check(again.state == HeadReading::State::refused && again.status == reading.status,
              "the head alone is not refused alike");
      }
      break;
    case HeadReading::State::incomplete:
      check(body_start == std::string_view::npos, "head with a blank line read as incomplete");
      check(received.size() <= korvo::http::MAX_HEAD, "oversized head read as incomplete");
      break;
    case HeadReading::State::complete: {
      check(body_start != std::string_view::npos, "head without a blank line read as complete");
      check(reading.head.body_start == received.substr(body_start), "body start is not what followed the head");
      check(!reading.head.method.empty(), "complete head without a method");
      std::string_view head_only = received.substr(0, body_start);
      HeadReading again = read_request_head(head_only);
      check(again.state == HeadReading::State::complete && same_head(again.head, reading.head) &&
                again.head.body_start.empty(),
            "the head alone reads differently");
      std::string other_body = std::string(head_only) + "\r\n\r\nX";
      HeadReading with_other_body = read_request_head(other_body);
      check(with_other_body.state == HeadReading::State::complete && same_head(with_other_body.head, reading.head) &&
                with_other_body.head.body_start == "\r\n\r\nX",
            "the head with other body bytes reads differently");
      for (const auto& [name, value] : reading.head.headers) {
        check(!korvo::text::equals_ascii_ci(name, "transfer-encoding"), "Transfer-Encoding passed through");
        check(!korvo::text::equals_ascii_ci(name, "content-length"), "Content-Length left among the fields");
      }
      break;
    }
  }
  return 0;
}
