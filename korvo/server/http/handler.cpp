// H: reading one request and writing its one answer.
#include "korvo/server/http/handler.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <semaphore>

#include "common_core/core/error.hpp"
#include "common_core/core/integer_readers.hpp"
#include "common_core/core/text.hpp"
#include "common_core/core/version.hpp"
#include "korvo/server/http/free_memory.hpp"
#include "korvo/server/http/query.hpp"

namespace korvo::http {
namespace {

constexpr std::string_view SERVER_BANNER = "KORVO/" KORVO_VERSION_TEXT;

// The names come from fixed tables because strftime would follow the process locale, while HTTP
// requires the English ones. A result such as "Sun, 06 Nov 1994 08:49:37 GMT" has 29 characters,
// well within the buffer.
std::string http_date() {
  static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t seconds = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[utc.tm_wday], utc.tm_mday,
                MONTHS[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buffer;
}

// Text for the error page only; a status without an entry gives an empty explanation and the page
// is still sent.
std::string_view explanation(int status) {
  switch (status) {
    case 400:
      return "Bad request syntax or unsupported method.";
    case 403:
      return "Request forbidden -- authorization will not help.";
    case 404:
      return "Nothing matches the given URI.";
    case 408:
      return "Request timed out; the server gave up waiting.";
    case 431:
      return "The request header fields are too large.";
    case 500:
      return "Server got itself in trouble.";
    case 501:
      return "Server does not support this operation.";
    case 505:
      return "Cannot fulfill request.";
    default:
      return "";
  }
}

}  // namespace

// A status without an entry here goes out as "Unknown" in the status line, so a route that sends a
// new one needs a new case.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request-URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

H::H(RequestHead head, Transport& transport, std::uint16_t server_port)
    : head_(std::move(head)), transport_(transport), server_port_(server_port) {
  // Splits head_.target, not head.target: the parameter was already moved from in the initialiser
  // list.
  std::tie(path_, query_) = split_target(head_.target);
}

std::optional<std::string> H::header(std::string_view name) const {
  for (const auto& [key, value] : head_.headers) {
    if (text::equals_ascii_ci(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> H::query_param(std::string_view name) const { return query_value(query_, name); }

namespace {

// One semaphore for the whole process, created at the first large body. C++ makes this
// initialisation thread-safe, so workers arriving together share it.
std::counting_semaphore<LARGE_BODIES_AT_ONCE>& large_body_turns() {
  static std::counting_semaphore<LARGE_BODIES_AT_ONCE> turns(LARGE_BODIES_AT_ONCE);
  return turns;
}

}  // namespace

std::string H::read_body(std::size_t size) {
  if (size > LARGE_BODY && !large_body_turn_) {
    large_body_turns().acquire();
    large_body_turn_ = std::shared_ptr<void>(nullptr, [](void*) {
      // The parsed body was freed in this worker's own malloc arena, where
      // no other thread would reuse it: hand the pages back to the system.
      release_free_memory();
      large_body_turns().release();
    });
  }
  std::string body;
  body.reserve(size);
  std::string_view buffered(head_.body_start);
  // Body bytes that arrived with the head are used first, and body_consumed_ lets a later call go
  // on after them. With 1000 such bytes and a size of 5000, 1000 come from the buffer and 4000
  // from the transport.
  buffered.remove_prefix(std::min(body_consumed_, buffered.size()));
  std::size_t from_buffer = std::min(size, buffered.size());
  body.append(buffered.substr(0, from_buffer));
  body_consumed_ += from_buffer;
  char chunk[64 * 1024];
  while (body.size() < size) {
    // Asks for no more than is still lacking, so bytes beyond the body are not taken from the
    // transport.
    std::size_t got = transport_.read_some(chunk, std::min(sizeof chunk, size - body.size()));
    if (got == 0) throw Error("Pieprasījuma saturs ir nepilnīgs.");
    body.append(chunk, got);
  }
  return body;
}

void H::send(int status, const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body,
             bool with_body) {
  // Without a body the piece list is empty but the headers are unchanged, so a HEAD answer still
  // announces the length the body would have.
  send_pieces(status, headers, with_body ? std::vector<std::string_view>{body} : std::vector<std::string_view>{});
}

void H::send_pieces(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                    const std::vector<std::string_view>& pieces) {
  if (answered_) return;
  // Set before the writing, so an answer whose write fails still counts as given and a later send
  // cannot put a second head on the stream.
  answered_ = true;
  std::string answer = "HTTP/1.0 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
  answer += "Server: " + std::string(SERVER_BANNER) + "\r\n";
  answer += "Date: " + http_date() + "\r\n";
  for (const auto& [name, value] : headers) answer += name + ": " + value + "\r\n";
  answer += "\r\n";
  // A large body goes out in writes of its own rather than being copied
  // behind the head; small answers stay one write.
  constexpr std::size_t SEPARATE_BODY = std::size_t{64} * 1024;
  // True implies at least one piece, which pieces.back() below depends on. A single piece of
  // exactly 64 KiB still travels with the head; one byte more, or a second piece, and the head is
  // written alone.
  bool separate = pieces.size() > 1 || (pieces.size() == 1 && pieces.front().size() > SEPARATE_BODY);
  if (!separate) {
    for (std::string_view piece : pieces) answer += piece;
  }
  try {
    if (!separate) {
      transport_.write_last(answer);
    } else {
      transport_.write_all(answer);
      // The last piece is left out because it must go through write_last, which tells the
      // transport that nothing follows.
      for (std::size_t i = 0; i + 1 < pieces.size(); ++i) transport_.write_all(pieces[i]);
      transport_.write_last(pieces.back());
    }
  } catch (...) {
    // The client went away; there is nobody left to answer.
  }
}

void H::send_json(const Json& object, int status) {
  std::string body = json::dump_api(object);
  send(status, {{"Content-Type", "application/json; charset=utf-8"}, {"Content-Length", std::to_string(body.size())}},
       body);
}

void H::send_json_text(const ChunkedBody& body) {
  // The pieces are views into the chunks, so the body must stay alive and unchanged until the call
  // returns. A single small chunk is still copied behind the head.
  std::vector<std::string_view> pieces(body.chunks().begin(), body.chunks().end());
  send_pieces(200,
              {{"Content-Type", "application/json; charset=utf-8"}, {"Content-Length", std::to_string(body.size())}},
              pieces);
}

void H::send_bytes(std::string_view data, std::string_view content_type, const std::optional<std::string>& filename,
                   int status) {
  std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", std::string(content_type)}};
  if (filename) {
    std::string name = *filename;
    std::erase(name, '"');
    headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
  }
  headers.emplace_back("Content-Length", std::to_string(data.size()));
  send(status, headers, data);
}

void H::send_error(int status, const std::string& message) {
  // Failure descriptions may quote request bytes; the answer stays UTF-8.
  send_json(Json{{"error", text::repair_utf8(message)}}, status);
}

void H::send_error_page(int status) {
  std::string code = std::to_string(status);
  std::string reason(reason_phrase(status));
  // Only numbers and fixed phrases enter the page, so no HTML escaping is needed.
  std::string body =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Error response</title>\n"
      "</head>\n<body>\n<h1>Error response</h1>\n<p>Error code: " +
      code + "</p>\n<p>Message: " + reason + ".</p>\n<p>Error code explanation: " + code + " - " +
      std::string(explanation(status)) + "</p>\n</body>\n</html>\n";
  send(status,
       {{"Connection", "close"},
        {"Content-Type", "text/html;charset=utf-8"},
        {"Content-Length", std::to_string(body.size())}},
       body, head_.method != "HEAD");
}

// A blank value counts as no body, like an absent header: " 12 " gives 12 and " " gives 0, while
// "abc" and "-5" throw.
std::uint64_t announced_body_length(const H& h) {
  const auto& raw = h.content_length();
  if (!raw) return 0;
  std::string_view value(*raw);
  auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  if (value.empty()) return 0;
  // A whole number may carry a sign; only a negative one is refused.
  std::optional<core::WholeNumber> number = core::read_whole_number(value);
  if (!number || number->negative) throw Error("Nederīga Content-Length vērtība.");
  return number->magnitude;  // a number beyond 64 bits saturates, and is too large a body
}

Json json_body(H& h) {
  std::uint64_t length = announced_body_length(h);
  // Compared as 64 bits before the cast to size_t, so a saturated length is refused rather than
  // cut. Exactly 1 MiB passes, and above 64 KiB read_body waits for a turn.
  if (length > MAX_JSON_BODY) throw Error("Pieprasījuma saturs ir pārāk liels.");
  if (length == 0) return Json::object();
  std::string body = h.read_body(static_cast<std::size_t>(length));
  std::string_view text(body);
  // A body holding nothing but the mark becomes empty text and goes to the parser; the empty
  // object is given only for a length of 0.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  try {
    return json::parse(text);
  } catch (const json::ParseError& error) {
    // The ParseError ends here: the caller gets an Error carrying the parser's text, the same type
    // as for a body that is too large or too short.
    throw Error(std::string("Nederīgs JSON: ") + error.what());
  }
}

}  // namespace korvo::http
