// ThreadedServer: the accept-and-read loop on Boost.Asio (one I/O thread),
// a fixed pool of workers, and blocking socket I/O with deadlines (poll) on
// the workers. A connection is counted from its accept until its worker has
// closed it; the count is kept on the I/O thread only.
#include "korvo/server/http/server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "korvo/server/http/failure_answer.hpp"
#include "korvo/server/http/free_memory.hpp"

namespace korvo::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The pause before accepting again when the process has no descriptor left.
constexpr std::chrono::milliseconds ACCEPT_RETRY{100};

struct TimedOut : std::runtime_error {
  TimedOut() : std::runtime_error("request timed out") {}
};

[[noreturn]] void fail_system(int error) { throw std::system_error(error, std::generic_category()); }

// The socket of one request on its worker: every read shares the request's
// deadline, each write has a limit of its own, so neither a client that
// stops sending nor one that stops reading can hold the worker for ever.
class SocketTransport : public Transport {
 public:
  SocketTransport(int fd, Clock::time_point read_deadline, std::chrono::milliseconds write_limit)
      : fd_(fd), read_deadline_(read_deadline), write_limit_(write_limit) {}
  ~SocketTransport() override {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  std::size_t read_some(char* buffer, std::size_t size) override {
    while (true) {
      ssize_t got = ::recv(fd_, buffer, size, 0);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) fail_system(errno);
      wait_for(POLLIN, read_deadline_);
    }
  }

  void write_all(std::string_view data) override { write(data, 0); }

  // The last bytes wait in the socket (MSG_MORE) until the end of the
  // stream, so that they leave with the FIN in one segment: the client is
  // woken once, for the answer and its end together.
  void write_last(std::string_view data) override {
    write(data, MSG_MORE);
    ::shutdown(fd_, SHUT_WR);
  }

 private:
  void write(std::string_view data, int flags) {
    Clock::time_point deadline = Clock::now() + write_limit_;
    while (!data.empty()) {
      ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | flags);
      if (sent > 0) {
        data.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fail_system(errno);
      wait_for(POLLOUT, deadline);
    }
  }

  void wait_for(short events, Clock::time_point deadline) {
    while (true) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) throw TimedOut();
      pollfd entry{fd_, events, 0};
      int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (ready > 0) return;
      if (ready < 0 && errno != EINTR) fail_system(errno);
    }
  }

  int fd_;
  Clock::time_point read_deadline_;
  std::chrono::milliseconds write_limit_;
};

// A request whose head has been read (or refused), waiting for a worker.
struct Job {
  int fd = -1;
  HeadReading reading;
  Clock::time_point read_deadline;
};

void answer_job(Job& job, const RequestDispatch& dispatch, std::uint16_t port, std::chrono::milliseconds write_limit) {
  SocketTransport transport(job.fd, job.read_deadline, write_limit);
  try {
    if (job.reading.state != HeadReading::State::complete) {
      RequestHead bad{"GET", "/", {}, std::nullopt, {}};
      H(bad, transport, port).send_error_page(job.reading.status);
      return;
    }
    H h(std::move(job.reading.head), transport, port);
    try {
      dispatch(h);
    } catch (const TimedOut&) {
      h.send_error_page(408);
    } catch (...) {
      answer_failure(h, std::current_exception());
    }
    if (!h.answered()) h.send_error_page(500);
  } catch (...) {
    // A client that stalls or goes away ends only its own connection.
  }
}

// Raises the soft descriptor limit to the hard one (the usual default of
// 1024 is far below what the kernel allows) and gives the soft limit.
std::size_t raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65536);
  if (limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? 65536 : static_cast<std::size_t>(limit.rlim_cur);
}

ServerLimits filled_in(ServerLimits limits) {
  if (limits.workers == 0) {
    std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    limits.workers = std::clamp<std::size_t>(2 * cores, 4, 64);
  }
  if (limits.max_connections == 0) {
    std::size_t descriptors = raise_descriptor_limit();
    // Room for the database files of every worker and the rest of the process.
    std::size_t reserve = 64 + 4 * limits.workers;
    std::size_t room = descriptors > reserve + 8 ? descriptors - reserve : 8;
    limits.max_connections = std::min<std::size_t>(room, 4096);
  }
  return limits;
}

}  // namespace

struct ThreadedServer::State : std::enable_shared_from_this<State> {
  // A connection whose head is still being read, on the I/O thread.
  struct Reader {
    explicit Reader(asio::io_context& context) : socket(context), timer(context) {}
    tcp::socket socket;
    asio::steady_timer timer;
    std::string received;
    std::array<char, 4096> chunk{};
    Clock::time_point accepted;
    Clock::time_point deadline;
    std::list<std::shared_ptr<Reader>>::iterator place;
    bool finished = false;
  };

  asio::io_context context;
  tcp::acceptor acceptor{context};
  asio::steady_timer accept_retry{context};
  std::optional<asio::signal_set> signals;
  // Keeps run() going while every connection is with a worker and nothing
  // waits on the I/O thread.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  RequestDispatch dispatch;
  ServerLimits limits;
  std::uint16_t port = 0;
  tcp protocol = tcp::v4();  // of the listening socket, and so of every connection
  std::atomic<bool> serving{false};

  // I/O thread only.
  std::size_t open = 0;
  bool accepting = false;
  bool waiting_to_accept = false;
  bool stopped = false;
  std::list<std::shared_ptr<Reader>> readers;  // oldest first

  // The workers' queue.
  std::mutex jobs_mutex;
  std::condition_variable jobs_ready;
  std::deque<Job> jobs;
  bool closing = false;

  void start_workers() {
    for (std::size_t i = 0; i < limits.workers; ++i) {
      std::thread([self = shared_from_this()] { self->work(); }).detach();
    }
  }

  void work() {
    while (true) {
      Job job;
      {
        std::unique_lock lock(jobs_mutex);
        jobs_ready.wait(lock, [&] { return closing || !jobs.empty(); });
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
        if (closing) {
          ::close(job.fd);
          continue;
        }
      }
      answer_job(job, dispatch, port, limits.write_timeout);
      // A weak reference: once serving has ended nobody runs the queue, and a
      // handler that owned the state would keep it (and its queue) alive for ever.
      asio::post(context, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->connection_closed();
      });
    }
  }

  void stop_workers() {
    {
      std::lock_guard lock(jobs_mutex);
      closing = true;
    }
    jobs_ready.notify_all();
  }

  // Waits until the listening socket has a connection to accept.
  void wait_to_accept() {
    if (stopped || waiting_to_accept) return;
    waiting_to_accept = true;
    acceptor.async_wait(tcp::acceptor::wait_read, [self = shared_from_this()](boost::system::error_code error) {
      self->waiting_to_accept = false;
      if (error || self->stopped) return;
      self->accept_all();
    });
  }

  void retry_accept_later() {
    accept_retry.expires_after(ACCEPT_RETRY);
    accept_retry.async_wait([self = shared_from_this()](boost::system::error_code error) {
      if (!error) self->accept_all();
    });
  }

  // Accepts every waiting connection while there is room for it.
  void accept_all() {
    if (accepting) return;  // a connection dropped below closes inside this loop
    accepting = true;
    accept_while_room();
    accepting = false;
  }

  void accept_while_room() {
    while (!stopped) {
      if (open >= limits.max_connections && !evict_oldest_reader()) {
        // Full of requests under way: the rest wait in the listen queue
        // until a connection closes (or the oldest reader may be dropped).
        if (!readers.empty()) retry_accept_later();
        return;
      }
      int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        take_connection(fd);
        continue;
      }
      int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) break;
      if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
      if ((error == EMFILE || error == ENFILE) && evict_oldest_reader()) continue;
      // Out of descriptors or memory: keep the server, try again shortly.
      retry_accept_later();
      return;
    }
    wait_to_accept();
  }

  // Drops the connection that has waited longest for its head, when it has
  // had its fair time. False when there is none to drop.
  bool evict_oldest_reader() {
    if (readers.empty()) return false;
    std::shared_ptr<Reader> oldest = readers.front();
    if (Clock::now() - oldest->accepted < limits.head_grace) return false;
    close_reader(oldest);
    return true;
  }

  // A newly accepted connection: to a worker when its head is there, else to a reader.
  void take_connection(int fd) {
    Clock::time_point accepted = Clock::now();
    // A local client has mostly sent its whole head by the time it is
    // accepted: such a request goes to a worker at once, without a reader
    // and its timer and registration.
    std::array<char, 4096> first{};
    ssize_t got = ::recv(fd, first.data(), first.size(), 0);
    std::string_view received;
    if (got > 0) {
      received = std::string_view(first.data(), static_cast<std::size_t>(got));
      HeadReading reading = read_request_head(received);
      if (reading.state != HeadReading::State::incomplete) {
        ++open;
        queue_job(Job{fd, std::move(reading), accepted + limits.read_timeout});
        return;
      }
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      ::close(fd);  // gone before its first byte
      return;
    }
    auto reader = std::make_shared<Reader>(context);
    boost::system::error_code error;
    reader->socket.assign(protocol, fd, error);
    if (error) {
      ::close(fd);
      return;
    }
    ++open;
    reader->received.assign(received);
    reader->accepted = accepted;
    reader->deadline = reader->accepted + limits.read_timeout;
    reader->place = readers.insert(readers.end(), reader);
    reader->timer.expires_at(reader->deadline);
    reader->timer.async_wait([self = shared_from_this(), reader](boost::system::error_code timer_error) {
      // A client that never completes its head is closed without an answer.
      if (!timer_error) self->close_reader(reader);
    });
    read_more(reader);
  }

  void read_more(const std::shared_ptr<Reader>& reader) {
    reader->socket.async_read_some(asio::buffer(reader->chunk), [self = shared_from_this(), reader](
                                                                    boost::system::error_code error, std::size_t got) {
      if (reader->finished) return;
      if (error) {
        // A client that closes mid-head gets the error page for a malformed request.
        if (error == asio::error::eof && !reader->received.empty()) {
          self->hand_over(reader, HeadReading{HeadReading::State::refused, {}, 400});
        } else {
          self->close_reader(reader);
        }
        return;
      }
      reader->received.append(reader->chunk.data(), got);
      HeadReading reading = read_request_head(reader->received);
      if (reading.state == HeadReading::State::incomplete) {
        self->read_more(reader);
      } else {
        self->hand_over(reader, std::move(reading));
      }
    });
  }

  void forget_reader(const std::shared_ptr<Reader>& reader) {
    reader->finished = true;
    readers.erase(reader->place);
    boost::system::error_code ignored;
    reader->timer.cancel(ignored);
  }

  void close_reader(const std::shared_ptr<Reader>& reader) {
    if (reader->finished) return;
    forget_reader(reader);
    boost::system::error_code ignored;
    reader->socket.close(ignored);
    connection_closed();
  }

  void hand_over(const std::shared_ptr<Reader>& reader, HeadReading reading) {
    forget_reader(reader);
    boost::system::error_code error;
    int fd = reader->socket.release(error);
    if (error) {
      reader->socket.close(error);
      connection_closed();
      return;
    }
    queue_job(Job{fd, std::move(reading), reader->deadline});
  }

  void queue_job(Job job) {
    {
      std::lock_guard lock(jobs_mutex);
      jobs.push_back(std::move(job));
    }
    jobs_ready.notify_one();
  }

  void connection_closed() {
    --open;
    if (!stopped && !waiting_to_accept) accept_all();
  }

  // Ends serving: no more accepts, connections still being read are closed,
  // and run() runs out of work.
  void stop_accepting() {
    stopped = true;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    accept_retry.cancel(ignored);
    if (signals) signals->cancel(ignored);
    while (!readers.empty()) {
      std::shared_ptr<Reader> reader = readers.front();  // close_reader erases the list's own copy
      close_reader(reader);
    }
    keep_running.reset();
  }
};

ThreadedServer::ThreadedServer(const std::string& host, std::uint16_t port, RequestDispatch dispatch,
                               ServerLimits limits)
    : state_(std::make_shared<State>()) {
  state_->dispatch = std::move(dispatch);
  state_->limits = filled_in(limits);
  tcp::endpoint endpoint(asio::ip::make_address(host), port);
  int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) fail_system(errno);
  state_->acceptor.assign(endpoint.protocol(), fd);
  state_->protocol = endpoint.protocol();
  // Lets a restarted server bind while old connections linger in TIME_WAIT.
  state_->acceptor.set_option(asio::socket_base::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen(asio::socket_base::max_listen_connections);
  state_->port = state_->acceptor.local_endpoint().port();
}

ThreadedServer::ThreadedServer(const std::string& host, std::uint16_t port, RequestDispatch dispatch,
                               std::chrono::milliseconds timeout)
    : ThreadedServer(host, port, std::move(dispatch),
                     ServerLimits{timeout, timeout, 0, 0, std::chrono::milliseconds(1000)}) {}

ThreadedServer::~ThreadedServer() {
  if (state_->serving) {
    shutdown();
  } else {
    state_->stop_accepting();
  }
}

std::uint16_t ThreadedServer::port() const { return state_->port; }

const ServerLimits& ThreadedServer::limits() const { return state_->limits; }

void ThreadedServer::serve_forever() {
  // An arena for each large body that may be read at a time.
  limit_allocator_arenas(static_cast<int>(LARGE_BODIES_AT_ONCE));
  state_->serving = true;
  state_->keep_running.emplace(state_->context.get_executor());
  state_->start_workers();
  state_->accept_all();
  state_->context.run();
  state_->stop_workers();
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
