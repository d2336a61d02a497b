// The request head: Content-Length lines taken out before Beast parses the
// rest, so that Beast neither reads the body nor refuses an odd length.
#include "korvo/server/http/request_head.hpp"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <vector>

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

// The lines of the head, each without its line end, and where the body
// starts; nullopt while the blank line that ends the head has not arrived.
// A line may end in CRLF or in a bare LF, as HTTP/1.1 lets a server accept;
// blank lines before the request line are skipped.
struct HeadLines {
  std::vector<std::string_view> lines;
  std::size_t body_start = 0;
};

std::optional<HeadLines> head_lines(std::string_view received) {
  HeadLines head;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = received.find('\n', pos);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = received.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    pos = end + 1;
    if (line.empty()) {
      if (head.lines.empty()) continue;
      head.body_start = pos;
      return head;
    }
    head.lines.push_back(line);
  }
}

}  // namespace

std::optional<std::string> header_value(const RequestHead& head, std::string_view name) {
  for (const auto& [key, value] : head.headers) {
    if (text::equals_ascii_ci(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string_view> header_list_items(std::string_view value) {
  std::vector<std::string_view> items;
  while (!value.empty()) {
    std::size_t comma = std::min(value.find(','), value.size());
    std::string_view item = text::strip_view(value.substr(0, comma));
    if (!item.empty()) items.push_back(item);
    value.remove_prefix(std::min(comma + 1, value.size()));
  }
  return items;
}

HeadReading read_request_head(std::string_view received) {
  std::optional<HeadLines> found = head_lines(received);
  if (!found) return received.size() > MAX_HEAD ? refused(431) : HeadReading{};
  if (found->body_start > MAX_HEAD + 4) return refused(431);

  RequestHead head;
  std::string clean;
  bool first_line = true;
  int content_lengths = 0;
  for (std::string_view line : found->lines) {
    // A folded line would continue the field before it: refused, as HTTP/1.1
    // lets a server do, so that no field can hide inside another.
    if (!first_line && (line.front() == ' ' || line.front() == '\t')) return refused(400);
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
  head.version = static_cast<int>(request.version());
  head.body_start = std::string(received.substr(found->body_start));
  HeadReading reading;
  reading.state = HeadReading::State::complete;
  reading.head = std::move(head);
  return reading;
}

}  // namespace korvo::http
