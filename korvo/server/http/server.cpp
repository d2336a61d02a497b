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

// Reads the request head; answers the error page itself and gives nullopt
// when the request cannot be served.
std::optional<RequestHead> read_head(DeadlineTransport& transport, std::uint16_t port) {
  auto refuse = [&](int status) {
    RequestHead bad{"GET", "/", {}, std::nullopt, {}};
    H(bad, transport, port).send_error_page(status);
  };
  std::string buffer;
  char chunk[8192];
  while (true) {
    HeadReading reading = read_request_head(buffer);
    if (reading.state == HeadReading::State::complete) return std::move(reading.head);
    if (reading.state == HeadReading::State::refused) {
      refuse(reading.status);
      return std::nullopt;
    }
    std::size_t got = transport.read_some(chunk, sizeof chunk);
    if (got == 0) {
      if (!buffer.empty()) refuse(400);
      return std::nullopt;
    }
    buffer.append(chunk, got);
  }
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
