// The request head: Content-Length lines taken out before Beast parses the
// rest, so that Beast neither reads the body nor refuses an odd length.
#include "korvo/server/http/request_head.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include "common_core/core/text.hpp"

namespace korvo::http {
namespace {

namespace beast_http = boost::beast::http;

// The header name of a field line, or empty for a line without a colon.
std::string_view field_name(std::string_view line) {
  auto colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
}

HeadReading refused(int status) {
  HeadReading reading;
  reading.state = HeadReading::State::refused;
  reading.status = status;
  return reading;
}

}  // namespace

HeadReading read_request_head(std::string_view received) {
  std::size_t head_end = received.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    return received.size() > MAX_HEAD ? refused(431) : HeadReading{};
  }
  if (head_end > MAX_HEAD) return refused(431);

  RequestHead head;
  std::string clean;
  std::string_view lines = received.substr(0, head_end + 2);
  std::size_t pos = 0;
  bool first_line = true;
  int content_lengths = 0;
  while (pos < lines.size()) {
    std::size_t end = lines.find("\r\n", pos);
    std::string_view line = lines.substr(pos, end - pos);
    pos = end + 2;
    // A folded line would continue the field before it: refused, as HTTP/1.1
    // lets a server do, so that no field can hide inside another.
    if (!first_line && !line.empty() && (line.front() == ' ' || line.front() == '\t')) return refused(400);
    if (!first_line && text::equals_ascii_ci(field_name(line), "content-length")) {
      if (++content_lengths > 1) return refused(400);
      head.content_length = std::string(line.substr(line.find(':') + 1));
      continue;
    }
    first_line = false;
    clean.append(line);
    clean += "\r\n";
  }
  clean += "\r\n";

  beast_http::request_parser<beast_http::empty_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(MAX_HEAD + 1024));
  boost::system::error_code error;
  parser.put(boost::asio::buffer(clean), error);
  if (error || !parser.is_header_done()) return refused(400);
  const auto& request = parser.get();
  if (request.version() >= 20) return refused(505);

  int hosts = 0;
  int origins = 0;
  for (const auto& field : request) {
    std::string_view name(field.name_string().data(), field.name_string().size());
    if (text::equals_ascii_ci(name, "host")) ++hosts;
    if (text::equals_ascii_ci(name, "origin")) ++origins;
    if (text::equals_ascii_ci(name, "transfer-encoding")) return refused(501);
    head.headers.emplace_back(std::string(name), std::string(field.value()));
  }
  if (hosts > 1 || origins > 1) return refused(400);

  head.method = std::string(request.method_string());
  head.target = std::string(request.target());
  head.body_start = std::string(received.substr(head_end + 4));
  HeadReading reading;
  reading.state = HeadReading::State::complete;
  reading.head = std::move(head);
  return reading;
}

}  // namespace korvo::http
