// H: reading one request and writing its one answer.
#include "korvo/server/http/handler.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>

#include "common_core/core/error.hpp"
#include "common_core/core/text.hpp"
#include "common_core/core/version.hpp"
#include "korvo/server/http/query.hpp"

namespace korvo::http {
namespace {

constexpr std::string_view SERVER_BANNER = "KORVO/" KORVO_VERSION_TEXT;

// The day and month names come from fixed tables because HTTP wants them in English, whatever the
// process's locale is.
std::string http_date() {
  static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t seconds = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  // gmtime_s takes its arguments in the opposite order to gmtime_r. Both fill the caller's struct,
  // unlike gmtime with its shared buffer, so threads may build dates at once.
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char buffer[64];
  // tm_year counts from 1900, hence the addition; tm_mon and tm_wday count from 0 and index the
  // tables directly.
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[utc.tm_wday], utc.tm_mday,
                MONTHS[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buffer;
}

// The error page's one line on what went wrong.
std::string_view explanation(int status) {
  switch (status) {
    case 400:
      return "Pieprasījumu neizdevās nolasīt, vai šāda darbība netiek atbalstīta.";
    case 403:
      return "Šis pieprasījums nav atļauts.";
    case 404:
      return "Nekas neatbilst pieprasītajai adresei.";
    case 408:
      return "Pieprasījums netika saņemts laikā, un serveris to vairs negaida.";
    case 431:
      return "Pieprasījuma galvenes lauki ir pārāk lieli.";
    case 500:
      return "Serverī radās kļūda.";
    case 501:
      return "Serveris šādu darbību neatbalsta.";
    case 505:
      return "Šī HTTP versija netiek atbalstīta.";
    default:
      // A status without a text leaves the page's last paragraph empty.
      return "";
  }
}

// What a browser may do with an answer: nothing of it may be framed by
// another page, and the interface's scripts come from its own files only.
constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; object-src 'none'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

}  // namespace

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 304:
      return "Not Modified";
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
  // Splits the member's target, since the parameter `head` has already been moved from.
  std::tie(path_, query_) = split_target(head_.target);
}

std::optional<std::string> H::header(std::string_view name) const { return header_value(head_, name); }

std::optional<std::string> H::query_param(std::string_view name) const { return query_value(query_, name); }

H::H(RequestHead head, ReceivedBody body, Transport& transport, std::uint16_t server_port)
    : H(std::move(head), transport, server_port) {
  body_ = std::move(body);
}

H::~H() {
  // Closes only the descriptor that read_body opened; it is negative when no spooled body was
  // read.
  if (spool_fd_ >= 0) ::close(spool_fd_);
}

// Turns the way the body's arrival ended into the matching error. read_body and take_body_file
// call it before handing out spooled data, so a partly received file is never taken for a whole
// one.
void H::check_body_arrived() const {
  switch (body_.arrival) {
    case BodyArrival::complete:
      return;
    case BodyArrival::incomplete:
      throw invalid_input("Pieprasījuma saturs ir nepilnīgs.");
    case BodyArrival::timed_out:
      throw RequestTimedOut();
    case BodyArrival::not_stored:
      throw internal_error(body_.error == ENOSPC ? "Pieprasījuma saturu neizdevās saglabāt: diskā nav vietas."
                                                 : "Pieprasījuma saturu neizdevās saglabāt diskā.");
  }
}

// Returns exactly `size` bytes or throws. Successive calls go on where the last one stopped: a
// spooled body keeps its place in the open descriptor's file offset, a buffered one in
// body_consumed_. Reading 4 and then 6 bytes of a ten-byte body thus gives bytes 0 to 3 and 4 to
// 9.
std::string H::read_body(std::size_t size) {
  std::string body;
  body.reserve(size);
  if (body_.kind == BodyPlan::Kind::spooled) {
    check_body_arrived();
    // Opened on the first call only; opening it again would start from the beginning of the file.
    if (spool_fd_ < 0) {
      spool_fd_ = ::open(body_.file.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (spool_fd_ < 0) throw internal_error("Pieprasījuma saturu neizdevās nolasīt.");
    }
    body.resize(size);
    std::size_t got = 0;
    // read() may deliver fewer bytes than asked for, so it is repeated from `got` until the text
    // is full.
    while (got < size) {
      ssize_t read = ::read(spool_fd_, body.data() + got, size - got);
      // A signal that interrupts the call is no failure, and nothing has been read yet.
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) throw internal_error("Pieprasījuma saturu neizdevās nolasīt.");
      // The file ended before `size` bytes, so the caller asked for more than the body holds.
      if (read == 0) throw invalid_input("Pieprasījuma saturs ir nepilnīgs.");
      got += static_cast<std::size_t>(read);
    }
    return body;
  }
  std::string_view buffered(head_.body_start);
  // remove_prefix beyond the end of a view is undefined, hence the bound.
  buffered.remove_prefix(std::min(body_consumed_, buffered.size()));
  if (buffered.size() < size) {
    check_body_arrived();  // a body that did arrive whole simply ends here
    throw invalid_input("Pieprasījuma saturs ir nepilnīgs.");
  }
  body.append(buffered.substr(0, size));
  // Advanced only on success; a call that throws consumes nothing.
  body_consumed_ += size;
  return body;
}

std::optional<std::filesystem::path> H::take_body_file() {
  // An empty result means the body was not spooled and has to be fetched with read_body.
  if (body_.kind != BodyPlan::Kind::spooled) return std::nullopt;
  check_body_arrived();
  return body_.file.release();
}

// Lists what is to be written, in order, without copying. The views point into this answer and its
// shared body, so both must stay alive and unchanged until the writing ends. A file body is not
// among the pieces.
std::vector<std::string_view> OutgoingAnswer::pieces() const {
  std::vector<std::string_view> all{head};
  if (!with_body) return all;
  if (shared_body) {
    for (const std::string& chunk : shared_body->chunks()) {
      // A ChunkedBody begins with one empty chunk, so an empty body would otherwise add a piece of
      // no bytes.
      if (!chunk.empty()) all.emplace_back(chunk);
    }
  } else if (!body.empty()) {
    all.emplace_back(body);
  }
  return all;
}

FileBody::~FileBody() {
  if (fd >= 0) ::close(fd);
}

void H::send(int status, const Headers& headers, std::string body, SharedBody shared_body, bool with_body,
             std::shared_ptr<FileBody> file) {
  // Only the first answer goes out; later ones are dropped silently. The flag is set before
  // anything is built, so a failure further down cannot lead to a second answer on the same
  // connection.
  if (answered_) return;
  answered_ = true;
  OutgoingAnswer answer;
  std::string& out = answer.head;
  // The version tells the client what happens next: by default a connection closes after an
  // HTTP/1.0 answer and stays open after an HTTP/1.1 one.
  out = (keep_alive_ ? "HTTP/1.1 " : "HTTP/1.0 ") + std::to_string(status) + " " + std::string(reason_phrase(status)) +
        "\r\n";
  out += "Server: " + std::string(SERVER_BANNER) + "\r\n";
  out += "Date: " + http_date() + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  out += "X-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n";
  out += "Content-Security-Policy: " + std::string(CONTENT_SECURITY_POLICY) + "\r\n";
  // Answers of the data are never kept by a browser's or a proxy's cache.
  if (path_.starts_with("/api/")) out += "Cache-Control: no-store\r\n";
  out += "\r\n";
  // A small body goes out in the head's write; a large one in writes of its own.
  constexpr std::size_t SEPARATE_BODY = std::size_t{64} * 1024;
  // A body of 65536 bytes still joins the head, one of 65537 does not. Shared and file bodies stay
  // separate whatever their size, as they are not held in `body`.
  if (!shared_body && !file && body.size() <= SEPARATE_BODY) {
    // Without a body the headers stay as they are, Content-Length included, which is what a HEAD
    // request expects.
    if (with_body) out += body;
  } else {
    answer.body = std::move(body);
    answer.shared_body = std::move(shared_body);
    answer.file = std::move(file);
    answer.with_body = with_body;
  }
  answer.keep_alive = keep_alive_;
  transport_.send(std::move(answer));
}

void H::send_json(const Json& object, int status) {
  std::string body = json::dump_api(object);
  // Taken before the body is moved away, and in bytes rather than characters, as Content-Length
  // requires.
  std::string length = std::to_string(body.size());
  send(status, {{"Content-Type", "application/json; charset=utf-8"}, {"Content-Length", length}}, std::move(body));
}

void H::send_json_text(SharedBody body) {
  std::string length = std::to_string(body->size());
  send(200, {{"Content-Type", "application/json; charset=utf-8"}, {"Content-Length", length}}, {}, std::move(body));
}

H::Headers H::body_headers(std::string_view content_type, const std::optional<std::string>& filename,
                           std::uint64_t size) {
  Headers headers{{"Content-Type", std::string(content_type)}};
  if (filename) {
    std::string name = *filename;
    // A quote inside the name would end the quoted parameter early, so a"b.pdf is sent as ab.pdf.
    std::erase(name, '"');
    headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
  }
  headers.emplace_back("Content-Length", std::to_string(size));
  return headers;
}

void H::send_bytes(std::string data, std::string_view content_type, const std::optional<std::string>& filename,
                   int status) {
  // Built in a statement of its own: within one call, the size could be read after `data` had been
  // moved from.
  Headers headers = body_headers(content_type, filename, data.size());
  send(status, headers, std::move(data));
}

void H::send_file(int fd, std::uint64_t size, std::string_view content_type, const std::optional<std::string>& filename,
                  int status) {
  // Takes over `fd` before the check for an earlier answer, so the descriptor is closed on that
  // path as well.
  auto file = std::make_shared<FileBody>(fd, size);
  if (answered_) return;
  send(status, body_headers(content_type, filename, size), {}, nullptr, head_.method != "HEAD", std::move(file));
}

void H::send_bytes_with(std::string data, std::string_view content_type, const Headers& extra) {
  Headers headers = body_headers(content_type, std::nullopt, data.size());
  // The extra headers are added after the standard ones and do not replace any of them.
  headers.insert(headers.end(), extra.begin(), extra.end());
  send(200, headers, std::move(data), nullptr, head_.method != "HEAD");
}

// A 304 carries no body, and no Content-Length is added; the client goes on using the copy it has.
void H::send_not_modified(const Headers& extra) { send(304, extra, {}, nullptr, false); }

// Lets the connection outlive the answer only for an HTTP/1.1 GET or HEAD with no body announced
// and no bytes received after its head. It has to run before the answer is sent, because send()
// reads keep_alive_ for the status line and for the transport.
void H::keep_alive_if_possible() {
  if (head_.version != 11 || (head_.method != "GET" && head_.method != "HEAD")) return;
  if (head_.content_length || !head_.body_start.empty()) return;  // nothing may follow this request's head
  for (const auto& [name, value] : head_.headers) {
    if (!text::equals_ascii_ci(name, "connection")) continue;
    // The header may hold a list and may occur several times, so each item of each one is looked
    // at: "keep-alive, close" still closes.
    for (std::string_view option : header_list_items(value)) {
      if (text::equals_ascii_ci(option, "close")) return;
    }
  }
  keep_alive_ = true;
}

void H::send_error(int status, const std::string& message, const std::string& field) {
  // Failure descriptions may quote request bytes; the answer stays UTF-8.
  Json answer = Json{{"error", text::repair_utf8(message)}};
  // Added only when there is one, so other errors keep the plain {"error": ...} form.
  if (!field.empty()) answer["field"] = field;
  send_json(answer, status);
}

// Assembled from the status number and fixed texts alone, so nothing from the request appears in
// the page.
void H::send_error_page(int status) {
  std::string code = std::to_string(status);
  std::string reason(reason_phrase(status));
  std::string body = "<!DOCTYPE html>\n<html lang=\"lv\">\n<head>\n<meta charset=\"utf-8\">\n<title>Kļūda " + code +
                     "</title>\n</head>\n<body>\n<h1>Kļūda " + code + "</h1>\n<p>Kļūdas kods: " + code + " (" + reason +
                     ").</p>\n<p>" + std::string(explanation(status)) + "</p>\n</body>\n</html>\n";
  std::string length = std::to_string(body.size());
  // Cleared before send(), which would otherwise write an HTTP/1.1 status line and tell the
  // transport to keep open a connection that the header below declares closed.
  keep_alive_ = false;  // a failed request ends its connection
  send(status, {{"Connection", "close"}, {"Content-Type", "text/html;charset=utf-8"}, {"Content-Length", length}},
       std::move(body), nullptr, head_.method != "HEAD");
}

std::uint64_t announced_body_length(const H& h) {
  std::optional<std::uint64_t> length = announced_length(h.content_length());
  // An unusable length is refused rather than read as 0, which json_body would take for an empty
  // object.
  if (!length) throw invalid_input("Nederīga Content-Length vērtība.");
  return *length;
}

Json json_body(H& h) {
  std::uint64_t length = announced_body_length(h);
  // Tested before read_body, which reserves the whole announced size at once.
  if (length > MAX_JSON_BODY) throw invalid_input("Pieprasījuma saturs ir pārāk liels.");
  // A request without a body counts as {}, so the readers of its members find them absent instead
  // of meeting a parse error.
  if (length == 0) return Json::object();
  std::string body = h.read_body(static_cast<std::size_t>(length));
  // Covers the parsing only: what read_body throws, such as RequestTimedOut, keeps its own type.
  try {
    return json::parse(text::without_byte_order_mark(body));
  } catch (const json::ParseError& error) {
    throw invalid_input(std::string("Nederīgs JSON: ") + error.what());
  }
}

}  // namespace korvo::http
