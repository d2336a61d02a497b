// The threaded HTTP server: accepts connections on one thread and serves
// each connection (one request) on a new detached thread of its own.
// Requests are parsed by Boost.Beast; answers are HTTP/1.0 and the
// connection closes after each. Reading a request has a time limit, so a
// stalled client cannot hold its thread forever.
#pragma once

#include "korvo/server/http/handler.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korvo::http {

// Called on the connection's thread with the parsed request; must answer it.
using RequestDispatch = std::function<void(H&)>;

class ThreadedServer {
 public:
  // Binds and listens on (host, port); port 0 picks a free one. Throws
  // std::system_error when the address cannot be bound.
  ThreadedServer(const std::string& host, std::uint16_t port, RequestDispatch dispatch,
                 std::chrono::seconds read_timeout = std::chrono::seconds(30));
  ~ThreadedServer();
  ThreadedServer(const ThreadedServer&) = delete;
  ThreadedServer& operator=(const ThreadedServer&) = delete;

  std::uint16_t port() const;

  // Serves until shutdown() (or, after stop_on_interrupt(), until Ctrl-C).
  void serve_forever();
  // Stops accepting; safe from any thread. Requests under way finish on
  // their own threads.
  void shutdown();
  // Makes SIGINT (Ctrl-C) end serve_forever().
  void stop_on_interrupt();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace korvo::http
