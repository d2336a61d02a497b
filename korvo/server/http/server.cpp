// ThreadedServer on Boost.Asio, with Boost.Beast parsing the request head.
#include "korvo/server/http/server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <thread>

namespace korvo::http {
namespace {

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;

constexpr std::size_t MAX_HEAD = 64 * 1024;

struct TimedOut : std::runtime_error {
  TimedOut() : std::runtime_error("request timed out") {}
};

// A socket whose reads all share one deadline; writing the answer has a time
// limit of the same length, so a client that stops reading cannot hold its
// thread either.
class DeadlineTransport : public Transport {
 public:
  DeadlineTransport(std::shared_ptr<asio::io_context> context, tcp::socket socket, std::chrono::seconds limit)
      : context_(std::move(context)),
        socket_(std::move(socket)),
        limit_(limit),
        deadline_(std::chrono::steady_clock::now() + limit) {}

  std::size_t read_some(char* buffer, std::size_t size) override {
    std::optional<boost::system::error_code> result;
    std::size_t got = 0;
    socket_.async_read_some(asio::buffer(buffer, size), [&](boost::system::error_code error, std::size_t n) {
      result = error;
      got = n;
    });
    wait_for(result, deadline_);
    if (*result == asio::error::eof) return 0;
    if (*result) throw boost::system::system_error(*result);
    return got;
  }

  void write_all(std::string_view data) override {
    std::optional<boost::system::error_code> result;
    asio::async_write(socket_, asio::buffer(data.data(), data.size()),
                      [&](boost::system::error_code error, std::size_t) { result = error; });
    wait_for(result, std::chrono::steady_clock::now() + limit_);
    if (*result) throw boost::system::system_error(*result);
  }

  // Runs the pending operation until it has completed or `deadline` has
  // passed; a late operation is cancelled and reported as a time-out.
  void wait_for(const std::optional<boost::system::error_code>& result,
                std::chrono::steady_clock::time_point deadline) {
    context_->restart();
    context_->run_until(deadline);
    if (result) return;
    boost::system::error_code ignored;
    socket_.cancel(ignored);
    context_->restart();
    context_->run();
    throw TimedOut();
  }

  void close() {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

 private:
  std::shared_ptr<asio::io_context> context_;
  tcp::socket socket_;
  std::chrono::seconds limit_;
  std::chrono::steady_clock::time_point deadline_;
};

bool is_content_length_line(std::string_view line) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = line.substr(0, colon);
  constexpr std::string_view WANTED = "content-length";
  return name.size() == WANTED.size() && std::equal(name.begin(), name.end(), WANTED.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// The head without its Content-Length lines, whose first raw value goes to
// `content_length`: the body is read by the routes under their own rules, so
// Beast must neither read it nor refuse an odd length.
std::string without_content_length(std::string_view head, std::optional<std::string>& content_length) {
  std::string kept;
  std::size_t pos = 0;
  bool first_line = true;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    if (!first_line && is_content_length_line(line)) {
      if (!content_length) content_length = std::string(line.substr(line.find(':') + 1));
    } else {
      kept.append(line);
      kept += "\r\n";
    }
    first_line = false;
    pos = end + 2;
  }
  return kept;
}

// Reads and parses the request head; answers the error page itself and gives
// nullopt when the request cannot be parsed.
std::optional<RequestHead> read_head(DeadlineTransport& transport, std::uint16_t port) {
  std::string buffer;
  std::size_t head_end = std::string::npos;
  char chunk[8192];
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > MAX_HEAD) {
      RequestHead bad{"GET", "/", {}, std::nullopt, {}};
      H(bad, transport, port).send_error_page(431);
      return std::nullopt;
    }
    std::size_t got = transport.read_some(chunk, sizeof chunk);
    if (got == 0) {
      if (!buffer.empty()) {
        RequestHead bad{"GET", "/", {}, std::nullopt, {}};
        H(bad, transport, port).send_error_page(400);
      }
      return std::nullopt;
    }
    buffer.append(chunk, got);
  }

  RequestHead head;
  std::string clean = without_content_length(std::string_view(buffer).substr(0, head_end + 2), head.content_length);
  clean += "\r\n";
  head.body_start = buffer.substr(head_end + 4);

  beast_http::request_parser<beast_http::empty_body> parser;
  parser.header_limit(MAX_HEAD + 1024);
  boost::system::error_code error;
  parser.put(asio::buffer(clean), error);
  if (error || !parser.is_header_done()) {
    RequestHead bad{"GET", "/", {}, std::nullopt, {}};
    H(bad, transport, port).send_error_page(400);
    return std::nullopt;
  }
  const auto& request = parser.get();
  if (request.version() >= 20) {
    RequestHead bad{"GET", "/", {}, std::nullopt, {}};
    H(bad, transport, port).send_error_page(505);
    return std::nullopt;
  }
  head.method = std::string(request.method_string());
  head.target = std::string(request.target());
  for (const auto& field : request) {
    head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return head;
}

void serve_connection(std::shared_ptr<asio::io_context> context, tcp::socket socket, std::uint16_t port,
                      std::shared_ptr<const RequestDispatch> dispatch, std::chrono::seconds read_timeout) {
  DeadlineTransport transport(context, std::move(socket), read_timeout);
  try {
    if (auto head = read_head(transport, port)) {
      H h(std::move(*head), transport, port);
      try {
        (*dispatch)(h);
      } catch (const TimedOut&) {
        h.send_error_page(408);
      } catch (...) {
        h.send_error_page(500);
      }
      if (!h.answered()) h.send_error_page(500);
    }
  } catch (...) {
    // A client that stalls or goes away ends only its own connection.
  }
  transport.close();
}

}  // namespace

struct ThreadedServer::State {
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::optional<asio::signal_set> signals;
  std::shared_ptr<const RequestDispatch> dispatch;
  std::chrono::seconds read_timeout;
  std::uint16_t port = 0;
  std::atomic<bool> serving{false};

  // Ends serving: the pending accept is cancelled, so run() runs out of work.
  void stop_accepting() {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    if (signals) signals->cancel(ignored);
  }

  void accept_next(const std::shared_ptr<State>& self) {
    auto connection_context = std::make_shared<asio::io_context>();
    acceptor.async_accept(*connection_context, [self, connection_context](boost::system::error_code error,
                                                                          tcp::socket socket) {
      if (error) {
        if (error == asio::error::operation_aborted || !self->acceptor.is_open()) return;
      } else {
        std::thread(serve_connection, connection_context, std::move(socket), self->port, self->dispatch,
                    self->read_timeout)
            .detach();
      }
      self->accept_next(self);
    });
  }
};

ThreadedServer::ThreadedServer(const std::string& host, std::uint16_t port, RequestDispatch dispatch,
                               std::chrono::seconds read_timeout)
    : state_(std::make_shared<State>()) {
  state_->dispatch = std::make_shared<const RequestDispatch>(std::move(dispatch));
  state_->read_timeout = read_timeout;
  tcp::endpoint endpoint(asio::ip::make_address(host), port);
  state_->acceptor.open(endpoint.protocol());
#ifndef _WIN32
  // Lets a restarted server bind while old connections linger in TIME_WAIT.
  // (On Windows the same option would let two servers share the port, so a
  // port in use would no longer fail the start.)
  state_->acceptor.set_option(asio::socket_base::reuse_address(true));
#endif
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen(asio::socket_base::max_listen_connections);
  state_->port = state_->acceptor.local_endpoint().port();
}

ThreadedServer::~ThreadedServer() {
  if (state_->serving) {
    shutdown();
  } else {
    state_->stop_accepting();
  }
}

std::uint16_t ThreadedServer::port() const { return state_->port; }

void ThreadedServer::serve_forever() {
  state_->serving = true;
  state_->accept_next(state_);
  state_->context.run();
  state_->serving = false;
}

void ThreadedServer::shutdown() {
  auto state = state_;
  asio::post(state->context, [state] { state->stop_accepting(); });
}

void ThreadedServer::stop_on_interrupt() {
  state_->signals.emplace(state_->context, SIGINT);
  auto state = state_;
  state_->signals->async_wait([state](boost::system::error_code error, int) {
    if (!error) state->stop_accepting();
  });
}

}  // namespace korvo::http
