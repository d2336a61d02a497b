// The HTTP server: one I/O thread accepts connections, reads each request's
// head and body without blocking, and writes whatever of an answer the
// socket did not take at once; a fixed pool of worker threads runs the
// routes. A worker gets a request whose body has arrived (or has failed to)
// and hands its answer to the socket without waiting, so workers only ever
// do a request's own work. Answers are HTTP/1.0 and the connection closes
// after each.
//
// What one client can cost is bounded: an idle, slow or stalled connection
// holds a socket and its buffers, never a thread; reading a request (head
// and body) and writing each piece of an answer have time limits; large
// bodies read into memory take turns (request_body.hpp); the number of open
// connections stays below the process's descriptor limit (when it is
// reached, the connection that has waited longest without sending a whole
// head is dropped to make room, else new ones wait in the listen queue); and
// running out of descriptors only pauses accepting. Every socket and spool
// file is close-on-exec, so programs started by the process do not inherit
// them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "korvo/server/http/handler.hpp"
#include "korvo/server/http/request_body.hpp"

namespace korvo::http {

// Called on a worker thread with the parsed request; must answer it.
using RequestDispatch = std::function<void(H&)>;

struct ServerLimits {
  // For the whole request, from accept to the last body byte; for a
  // spooled body, from its last progress.
  std::chrono::milliseconds read_timeout{30000};
  // For each piece of an answer (about a mebibyte at most).
  std::chrono::milliseconds write_timeout{30000};
  // Worker threads; 0 sizes the pool to the machine.
  std::size_t workers = 0;
  // Open connections at once; 0 derives it from the descriptor limit.
  std::size_t max_connections = 0;
  // How long a connection may take to send its head before a newer one may
  // take its place when the server is full.
  std::chrono::milliseconds head_grace{1000};
};

class ThreadedServer {
 public:
  // Binds and listens on (host, port); port 0 picks a free one. `planner`
  // decides each request's body (when not set: json_body_plan, a JSON body
  // of a POST or PUT). Throws std::system_error when the address cannot be bound.
  ThreadedServer(const std::string& host, std::uint16_t port, RequestDispatch dispatch, ServerLimits limits = {},
                 RequestPlanner planner = nullptr);
  // The same with both time limits set to `timeout`.
  ThreadedServer(const std::string& host, std::uint16_t port, RequestDispatch dispatch,
                 std::chrono::milliseconds timeout);
  ~ThreadedServer();
  ThreadedServer(const ThreadedServer&) = delete;
  ThreadedServer& operator=(const ThreadedServer&) = delete;

  std::uint16_t port() const;
  // The limits in force (the derived worker and connection counts filled in).
  const ServerLimits& limits() const;

  // Serves on the calling thread until shutdown() (or, after
  // stop_on_interrupt(), until Ctrl-C). Requests already with a worker
  // finish there; connections still being read are closed.
  void serve_forever();
  // Stops accepting; safe from any thread.
  void shutdown();
  // Makes SIGINT (Ctrl-C) end serve_forever().
  void stop_on_interrupt();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace korvo::http
