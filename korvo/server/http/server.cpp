// ThreadedServer: the accept, read and write loop on Boost.Asio (one I/O
// thread) and a fixed pool of workers. A connection lives on the I/O thread
// while its head and body are read, goes to a worker as a Job (the socket's
// descriptor, the head, the body), and comes back to the I/O thread only
// when the socket did not take the whole answer at once. A connection is
// counted from its accept until it is closed; the count, like every
// Connection, is touched on the I/O thread only.
#include "korvo/server/http/server.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "korvo/server/http/failure_answer.hpp"
#include "korvo/server/http/free_memory.hpp"

namespace korvo::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The pause before accepting again when the process has no descriptor left.
constexpr std::chrono::milliseconds ACCEPT_RETRY{100};

// How much of a spooled body one read takes.
constexpr std::size_t SPOOL_CHUNK = std::size_t{64} * 1024;

[[noreturn]] void fail_system(int error) { throw std::system_error(error, std::generic_category()); }

// A socket descriptor, closed (both directions shut first) with its owner.
class OwnedSocket {
 public:
  OwnedSocket() = default;
  explicit OwnedSocket(int fd) : fd_(fd) {}
  ~OwnedSocket() { close(); }
  OwnedSocket(OwnedSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedSocket& operator=(OwnedSocket&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void close() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// An answer on its way out: what is left of its pieces.
struct AnswerInProgress {
  OutgoingAnswer answer;
  std::vector<std::string_view> pieces;
  std::size_t piece = 0;
  std::size_t offset = 0;
  std::uint64_t file_sent = 0;  // of the answer's file, once the pieces are out

  bool pieces_done() const { return piece == pieces.size(); }
  bool file_done() const { return !answer.file || !answer.with_body || file_sent == answer.file->size; }
  bool done() const { return pieces_done() && file_done(); }
  std::string_view rest_of_piece() const { return pieces[piece].substr(offset); }
  // The last bytes of an answer that ends its connection wait for the FIN
  // (a file after the pieces is sent on its own); those of an answer that
  // keeps it open go at once.
  bool holds_last_piece() const { return !answer.keep_alive && piece + 1 == pieces.size() && file_done(); }
  void advance(std::size_t sent) {
    offset += sent;
    if (offset == pieces[piece].size()) {
      ++piece;
      offset = 0;
    }
  }
};

// Sends what the socket takes now of the answer's file, straight from the
// file (sendfile). False when the peer is gone or the file ended early.
bool send_file_what_fits(int fd, AnswerInProgress& progress) {
  constexpr std::uint64_t MOST_AT_ONCE = std::uint64_t{1} << 20;
  while (!progress.file_done()) {
    const FileBody& file = *progress.answer.file;
    auto offset = static_cast<off_t>(progress.file_sent);
    std::uint64_t left = file.size - progress.file_sent;
    ssize_t sent = ::sendfile(fd, file.fd, &offset, static_cast<std::size_t>(std::min(left, MOST_AT_ONCE)));
    if (sent > 0) {
      progress.file_sent += static_cast<std::uint64_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// Sends what the socket takes now, without waiting. The last piece goes
// with MSG_MORE: its bytes wait in the socket until the write side is shut,
// so that they leave with the FIN in one segment and the client is woken
// once. False when the peer is gone.
bool send_what_fits(int fd, AnswerInProgress& progress) {
  while (!progress.pieces_done()) {
    std::string_view rest = progress.rest_of_piece();
    int flags = MSG_NOSIGNAL | (progress.holds_last_piece() ? MSG_MORE : 0);
    ssize_t sent = ::send(fd, rest.data(), rest.size(), flags);
    if (sent > 0) {
      progress.advance(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return send_file_what_fits(fd, progress);
}

// A request whose head has been read (or refused) and whose body has
// arrived (or failed to), waiting for a worker.
struct Job {
  OwnedSocket socket;
  HeadReading reading;
  ReceivedBody body;
  std::shared_ptr<void> turn;  // a large body's turn, given back when the job ends
};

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

// A new spool file of `plan`, open for writing and readable by the owner
// alone; nullopt (errno set) when it cannot be made.
std::optional<std::pair<int, SpoolFile>> new_spool_file(const BodyPlan& plan) {
  std::string pattern = (plan.spool_folder / (plan.spool_name_prefix + "XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return std::nullopt;
  return std::make_pair(fd, SpoolFile(pattern));
}

// Writes all of `data` to `fd`; false (errno set) when the file takes no more.
bool write_whole(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

struct ThreadedServer::State : std::enable_shared_from_this<State> {
  // A connection on the I/O thread.
  struct Connection {
    enum class Phase { head, waiting_for_turn, body, answer, done };

    explicit Connection(asio::io_context& context) : socket(context), timer(context) {}
    tcp::socket socket;
    asio::steady_timer timer;
    Phase phase = Phase::head;  // in `head_readers` exactly while this is head
    Clock::time_point accepted;
    Clock::time_point deadline;                                     // of the request's reading
    std::list<std::shared_ptr<Connection>>::iterator place;         // in `connections`
    std::list<std::shared_ptr<Connection>>::iterator reader_place;  // in `head_readers`, while the head is read

    // The head.
    std::string received;
    std::array<char, 4096> chunk{};
    // The body.
    RequestHead head;
    BodyPlan plan;
    ReceivedBody body;
    std::size_t body_received = 0;
    int spool_fd = -1;
    std::vector<char> spool_chunk;
    std::shared_ptr<void> turn;
    // The rest of an answer.
    std::optional<AnswerInProgress> answer;

    ~Connection() {
      if (spool_fd >= 0) ::close(spool_fd);
    }
  };
  using ConnectionPtr = std::shared_ptr<Connection>;

  asio::io_context context;
  tcp::acceptor acceptor{context};
  asio::steady_timer accept_retry{context};
  std::optional<asio::signal_set> signals;
  // Keeps run() going while every connection is with a worker and nothing
  // waits on the I/O thread.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  RequestDispatch dispatch;
  RequestPlanner planner;
  ServerLimits limits;
  std::uint16_t port = 0;
  tcp protocol = tcp::v4();  // of the listening socket, and so of every connection
  std::atomic<bool> serving{false};

  // I/O thread only.
  std::size_t open = 0;
  bool accepting = false;
  bool waiting_to_accept = false;
  bool stopped = false;
  std::list<ConnectionPtr> connections;   // every connection on the I/O thread
  std::list<ConnectionPtr> head_readers;  // those still reading their head, oldest first
  std::ptrdiff_t free_turns = LARGE_BODIES_AT_ONCE;
  std::deque<std::weak_ptr<Connection>> waiting_for_turn;

  // The workers' queue.
  std::mutex jobs_mutex;
  std::condition_variable jobs_ready;
  std::deque<Job> jobs;
  bool closing = false;

  // ---- Workers ----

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
        if (closing) continue;  // the job's socket closes with it
      }
      serve(job);
    }
  }

  // The transport of a worker's one answer: sends what the socket takes at
  // once and leaves the rest to the I/O thread.
  class WorkerTransport : public Transport {
   public:
    void send(OutgoingAnswer answer) override {
      progress.emplace();
      progress->answer = std::move(answer);
      progress->pieces = progress->answer.pieces();
    }
    std::optional<AnswerInProgress> progress;
  };

  void serve(Job& job) {
    WorkerTransport transport;
    try {
      if (job.reading.state != HeadReading::State::complete) {
        RequestHead bad;
        bad.method = "GET";
        bad.target = "/";
        H(bad, transport, port).send_error_page(job.reading.status);
      } else {
        H h(std::move(job.reading.head), std::move(job.body), transport, port);
        try {
          dispatch(h);
        } catch (...) {
          answer_failure(h, std::current_exception());
        }
        if (!h.answered()) h.send_error_page(500);
      }
    } catch (...) {
      // A failure while answering ends only this connection.
    }
    job.turn.reset();  // the large body's memory is freed by now
    finish_answer(std::move(job.socket), std::move(transport.progress));
  }

  // Sends the answer as far as the socket takes it; the rest goes to the
  // I/O thread. The connection is closed (and counted free) once the whole
  // answer is out, or at once when there is none or the peer is gone; one
  // that is kept alive goes back to the I/O thread for its next request.
  void finish_answer(OwnedSocket socket, std::optional<AnswerInProgress> progress) {
    bool sendable = progress && send_what_fits(socket.get(), *progress);
    if (sendable && progress->done() && progress->answer.keep_alive) {
      auto kept = std::make_shared<OwnedSocket>(std::move(socket));
      asio::post(context, [weak = weak_from_this(), kept] {
        if (auto self = weak.lock()) self->keep_connection(std::move(*kept));
      });
      return;
    }
    if (sendable && !progress->done()) {
      // A weak reference: once serving has ended nobody runs the I/O
      // thread's queue, and a handler that owned the state would keep it
      // alive for ever; the socket then closes with the dropped handler.
      auto rest = std::make_shared<std::pair<OwnedSocket, AnswerInProgress>>(std::move(socket), std::move(*progress));
      asio::post(context, [weak = weak_from_this(), rest] {
        if (auto self = weak.lock()) self->write_rest(std::move(rest->first), std::move(rest->second));
      });
      return;
    }
    if (sendable) ::shutdown(socket.get(), SHUT_WR);  // sends the held last bytes with the FIN
    socket.close();
    asio::post(context, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->connection_closed();
    });
  }

  void stop_workers() {
    {
      std::lock_guard lock(jobs_mutex);
      closing = true;
    }
    jobs_ready.notify_all();
  }

  void queue_job(Job job) {
    {
      std::lock_guard lock(jobs_mutex);
      jobs.push_back(std::move(job));
    }
    jobs_ready.notify_one();
  }

  // ---- Accepting ----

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
        if (!head_readers.empty()) retry_accept_later();
        return;
      }
      int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        take_connection(OwnedSocket(fd));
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
    if (head_readers.empty()) return false;
    ConnectionPtr oldest = head_readers.front();
    if (Clock::now() - oldest->accepted < limits.head_grace) return false;
    close_connection(oldest);
    return true;
  }

  // A newly accepted connection. A local client has mostly sent its whole
  // head, and a small body, by the time it is accepted: such a request goes
  // to a worker at once, without a Connection, its timer and registration.
  void take_connection(OwnedSocket socket) {
    Clock::time_point accepted = Clock::now();
    std::array<char, 4096> first{};
    ssize_t got = ::recv(socket.get(), first.data(), first.size(), 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      return;  // gone before its first byte; the socket closes here
    }
    std::string_view received(first.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
    HeadReading reading = got > 0 ? read_request_head(received) : HeadReading{};
    if (reading.state == HeadReading::State::refused) {
      ++open;
      queue_job(Job{std::move(socket), std::move(reading), {}, nullptr});
      return;
    }
    if (reading.state == HeadReading::State::complete) {
      BodyPlan plan = planner(reading.head, port);
      if (body_is_there(reading.head, plan)) {
        ++open;
        ReceivedBody body;
        body.kind = plan.kind;
        queue_job(Job{std::move(socket), std::move(reading), std::move(body), nullptr});
        return;
      }
    }
    ConnectionPtr connection = register_connection(std::move(socket), accepted);
    if (!connection) return;
    if (reading.state == HeadReading::State::complete) {
      start_body(connection, std::move(reading.head));
    } else {
      connection->received.assign(received);
      connection->reader_place = head_readers.insert(head_readers.end(), connection);
      read_head(connection);
    }
  }

  static bool body_is_there(const RequestHead& head, const BodyPlan& plan) {
    return plan.kind == BodyPlan::Kind::none ||
           (plan.kind == BodyPlan::Kind::in_memory && head.body_start.size() >= plan.length);
  }

  // A Connection for `socket`, counted and with the request's deadline
  // running; null when the socket cannot be taken over.
  ConnectionPtr register_connection(OwnedSocket socket, Clock::time_point accepted) {
    auto connection = std::make_shared<Connection>(context);
    boost::system::error_code error;
    connection->socket.assign(protocol, socket.get(), error);
    if (error) return nullptr;
    socket.release();
    ++open;
    connection->accepted = accepted;
    connection->deadline = accepted + limits.read_timeout;
    connection->place = connections.insert(connections.end(), connection);
    arm_timer(connection, connection->deadline);
    return connection;
  }

  // The connection's one timer: a request that is not read by its deadline,
  // or a piece of an answer that is not written by its own, ends there.
  void arm_timer(const ConnectionPtr& connection, Clock::time_point at) {
    connection->timer.expires_at(at);
    connection->timer.async_wait([self = shared_from_this(), connection](boost::system::error_code error) {
      if (error || connection->phase == Connection::Phase::done) return;
      self->time_ran_out(connection);
    });
  }

  void time_ran_out(const ConnectionPtr& connection) {
    switch (connection->phase) {
      case Connection::Phase::head:
        close_connection(connection);  // a head that never completes is closed without an answer
        return;
      case Connection::Phase::waiting_for_turn:
      case Connection::Phase::body:
        connection->body.arrival = BodyArrival::timed_out;
        hand_over(connection);
        return;
      case Connection::Phase::answer:
        close_connection(connection);  // a client that stopped reading
        return;
      case Connection::Phase::done:
        return;
    }
  }

  // ---- Reading ----

  void read_head(const ConnectionPtr& connection) {
    connection->socket.async_read_some(
        asio::buffer(connection->chunk),
        [self = shared_from_this(), connection](boost::system::error_code error, std::size_t got) {
          if (connection->phase != Connection::Phase::head) return;
          if (error) {
            // A client that closes mid-head gets the error page for a malformed request.
            if (error == asio::error::eof && !connection->received.empty()) {
              self->hand_over_refused(connection, 400);
            } else {
              self->close_connection(connection);
            }
            return;
          }
          connection->received.append(connection->chunk.data(), got);
          HeadReading reading = read_request_head(connection->received);
          if (reading.state == HeadReading::State::incomplete) {
            self->read_head(connection);
          } else if (reading.state == HeadReading::State::refused) {
            self->hand_over_refused(connection, reading.status);
          } else {
            self->head_readers.erase(connection->reader_place);
            connection->received = std::string();
            self->start_body(connection, std::move(reading.head));
          }
        });
  }

  // Reads the body its plan asks for. The connection is no longer among
  // the head readers.
  void start_body(const ConnectionPtr& connection, RequestHead head) {
    connection->phase = Connection::Phase::body;
    connection->head = std::move(head);
    connection->plan = planner(connection->head, port);
    connection->body.kind = connection->plan.kind;
    const BodyPlan& plan = connection->plan;
    std::string& bytes = connection->head.body_start;
    if (body_is_there(connection->head, plan)) {
      hand_over(connection);
    } else if (plan.kind == BodyPlan::Kind::in_memory) {
      connection->body_received = bytes.size();
      if (plan.length > LARGE_BODY) {
        wait_for_turn(connection);
      } else {
        read_body(connection);
      }
    } else {
      start_spool(connection);
    }
  }

  void start_spool(const ConnectionPtr& connection) {
    std::string& bytes = connection->head.body_start;
    std::size_t length = connection->plan.length;
    auto spool = new_spool_file(connection->plan);
    if (!spool) {
      connection->body.arrival = BodyArrival::not_stored;
      connection->body.error = errno;
      hand_over(connection);
      return;
    }
    connection->spool_fd = spool->first;
    connection->body.file = std::move(spool->second);
    std::string_view first = std::string_view(bytes).substr(0, std::min(bytes.size(), length));
    connection->body_received = first.size();
    bool written = write_whole(connection->spool_fd, first);
    bytes.clear();
    if (!written) {
      connection->body.arrival = BodyArrival::not_stored;
      connection->body.error = errno;
      hand_over(connection);
    } else if (connection->body_received == length) {
      hand_over(connection);
    } else {
      connection->spool_chunk.resize(SPOOL_CHUNK);
      read_body(connection);
    }
  }

  void wait_for_turn(const ConnectionPtr& connection) {
    if (free_turns > 0) {
      take_turn(connection);
      read_body(connection);
      return;
    }
    connection->phase = Connection::Phase::waiting_for_turn;
    waiting_for_turn.push_back(connection);
  }

  // A large body's turn: when the job that holds it ends, the memory it
  // freed is handed back to the system and the turn goes to the next body.
  void take_turn(const ConnectionPtr& connection) {
    --free_turns;
    connection->turn = std::shared_ptr<void>(nullptr, [weak = weak_from_this()](void*) {
      release_free_memory();
      if (auto self = weak.lock()) {
        asio::post(self->context, [weak] {
          if (auto state = weak.lock()) state->turn_given_back();
        });
      }
    });
  }

  void turn_given_back() {
    ++free_turns;
    while (free_turns > 0 && !waiting_for_turn.empty()) {
      ConnectionPtr next = waiting_for_turn.front().lock();
      waiting_for_turn.pop_front();
      if (!next || next->phase != Connection::Phase::waiting_for_turn) continue;
      take_turn(next);
      read_body(next);
    }
  }

  void read_body(const ConnectionPtr& connection) {
    connection->phase = Connection::Phase::body;
    bool spooled = connection->plan.kind == BodyPlan::Kind::spooled;
    std::size_t left = connection->plan.length - connection->body_received;
    asio::mutable_buffer into;
    if (spooled) {
      into = asio::buffer(connection->spool_chunk.data(), std::min(left, connection->spool_chunk.size()));
    } else {
      std::string& bytes = connection->head.body_start;
      bytes.resize(connection->plan.length);
      into = asio::buffer(bytes.data() + connection->body_received, left);
    }
    connection->socket.async_read_some(
        into, [self = shared_from_this(), connection, spooled](boost::system::error_code error, std::size_t got) {
          if (connection->phase != Connection::Phase::body) return;
          if (error) {
            connection->body.arrival = BodyArrival::incomplete;
            self->hand_over(connection);
            return;
          }
          if (spooled && !write_whole(connection->spool_fd, std::string_view(connection->spool_chunk.data(), got))) {
            connection->body.arrival = BodyArrival::not_stored;
            connection->body.error = errno;
            self->hand_over(connection);
            return;
          }
          connection->body_received += got;
          // A spooled body may be far larger than a request's time allows
          // at a slow client's pace: its time runs from its last progress.
          if (spooled) self->arm_timer(connection, Clock::now() + self->limits.read_timeout);
          if (connection->body_received == connection->plan.length) {
            self->hand_over(connection);
          } else {
            self->read_body(connection);
          }
        });
  }

  // The request goes to a worker with what has arrived of its body.
  void hand_over(const ConnectionPtr& connection) {
    if (connection->plan.kind == BodyPlan::Kind::in_memory && connection->body.arrival != BodyArrival::complete) {
      connection->head.body_start.resize(connection->body_received);  // only what arrived
    }
    HeadReading reading;
    reading.state = HeadReading::State::complete;
    reading.head = std::move(connection->head);
    if (connection->spool_fd >= 0) {
      ::close(connection->spool_fd);
      connection->spool_fd = -1;
    }
    queue_release(connection, std::move(reading));
  }

  void hand_over_refused(const ConnectionPtr& connection, int status) {
    HeadReading reading;
    reading.state = HeadReading::State::refused;
    reading.status = status;
    queue_release(connection, std::move(reading));
  }

  // Takes the socket off the I/O thread and queues the job; the connection
  // stays counted until its worker has closed it.
  void queue_release(const ConnectionPtr& connection, HeadReading reading) {
    forget(connection);
    boost::system::error_code error;
    int fd = connection->socket.release(error);
    if (error) {
      connection->socket.close(error);
      connection_closed();
      return;
    }
    queue_job(Job{OwnedSocket(fd), std::move(reading), std::move(connection->body), std::move(connection->turn)});
  }

  // ---- Writing ----

  // A worker's socket back on the I/O thread as a registered Connection
  // (still counted); null, with the socket closed and counted free, when
  // serving has ended or the socket cannot be taken over.
  ConnectionPtr take_back(OwnedSocket socket) {
    if (stopped) {
      socket.close();
      connection_closed();
      return nullptr;
    }
    auto connection = std::make_shared<Connection>(context);
    boost::system::error_code error;
    connection->socket.assign(protocol, socket.get(), error);
    if (error) {
      socket.close();
      connection_closed();
      return nullptr;
    }
    socket.release();
    connection->place = connections.insert(connections.end(), connection);
    return connection;
  }

  void write_rest(OwnedSocket socket, AnswerInProgress progress) {
    ConnectionPtr connection = take_back(std::move(socket));
    if (!connection) return;
    connection->phase = Connection::Phase::answer;
    connection->answer = std::move(progress);
    arm_timer(connection, Clock::now() + limits.write_timeout);
    write_piece(connection);
  }

  void write_piece(const ConnectionPtr& connection) {
    AnswerInProgress& progress = *connection->answer;
    if (progress.done() && progress.answer.keep_alive) {
      await_next_request(connection);
      return;
    }
    if (progress.done()) {
      ::shutdown(connection->socket.native_handle(), SHUT_WR);  // the held last bytes leave with the FIN
      close_connection(connection);
      return;
    }
    if (progress.pieces_done()) {
      write_file(connection);
      return;
    }
    std::string_view rest = progress.rest_of_piece();
    int flags = progress.holds_last_piece() ? MSG_MORE : 0;
    connection->socket.async_send(
        asio::buffer(rest.data(), rest.size()), flags,
        [self = shared_from_this(), connection](boost::system::error_code error, std::size_t sent) {
          if (connection->phase != Connection::Phase::answer) return;
          if (error) {
            self->close_connection(connection);  // the client went away
            return;
          }
          std::size_t piece = connection->answer->piece;
          connection->answer->advance(sent);
          // Each piece has the write limit of its own.
          if (connection->answer->piece != piece)
            self->arm_timer(connection, Clock::now() + self->limits.write_timeout);
          self->write_piece(connection);
        });
  }

  // The rest of the answer's file, as the socket takes it.
  void write_file(const ConnectionPtr& connection) {
    connection->socket.async_wait(
        tcp::socket::wait_write, [self = shared_from_this(), connection](boost::system::error_code error) {
          if (connection->phase != Connection::Phase::answer) return;
          std::uint64_t before = connection->answer->file_sent;
          if (error || !send_file_what_fits(connection->socket.native_handle(), *connection->answer)) {
            self->close_connection(connection);
            return;
          }
          // Each mebibyte has the write limit of its own.
          if (connection->answer->file_sent - before >= (std::uint64_t{1} << 20) || connection->answer->file_done()) {
            self->arm_timer(connection, Clock::now() + self->limits.write_timeout);
          }
          self->write_piece(connection);
        });
  }

  // ---- Keeping a connection for the next request ----

  // A connection whose answer the worker sent whole and that stays open: it
  // is still counted, and waits on the I/O thread for its next head.
  void keep_connection(OwnedSocket socket) {
    if (ConnectionPtr connection = take_back(std::move(socket))) await_next_request(connection);
  }

  // Reads the connection's next request as if it had just been accepted:
  // the same time for its head, and the same place among the head readers,
  // so that an idle kept connection gives way when the server is full.
  void await_next_request(const ConnectionPtr& connection) {
    connection->phase = Connection::Phase::head;
    connection->answer.reset();
    connection->received.clear();
    connection->head = RequestHead{};
    connection->plan = BodyPlan{};
    connection->body = ReceivedBody{};
    connection->body_received = 0;
    connection->accepted = Clock::now();
    connection->deadline = connection->accepted + limits.read_timeout;
    connection->reader_place = head_readers.insert(head_readers.end(), connection);
    arm_timer(connection, connection->deadline);
    read_head(connection);
  }

  // ---- Closing ----

  void forget(const ConnectionPtr& connection) {
    if (connection->phase == Connection::Phase::head) head_readers.erase(connection->reader_place);
    connection->phase = Connection::Phase::done;
    connections.erase(connection->place);
    boost::system::error_code ignored;
    connection->timer.cancel(ignored);
  }

  void close_connection(const ConnectionPtr& connection) {
    if (connection->phase == Connection::Phase::done) return;
    forget(connection);
    boost::system::error_code ignored;
    connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
    connection->socket.close(ignored);
    connection->turn.reset();
    connection_closed();
  }

  void connection_closed() {
    --open;
    if (!stopped && !waiting_to_accept) accept_all();
  }

  // Ends serving: no more accepts, connections on the I/O thread are closed,
  // and run() runs out of work.
  void stop_accepting() {
    stopped = true;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    accept_retry.cancel(ignored);
    if (signals) signals->cancel(ignored);
    while (!connections.empty()) {
      ConnectionPtr connection = connections.front();  // close_connection erases the list's own copy
      close_connection(connection);
    }
    waiting_for_turn.clear();
    keep_running.reset();
  }
};

ThreadedServer::ThreadedServer(const std::string& host, std::uint16_t port, RequestDispatch dispatch,
                               ServerLimits limits, RequestPlanner planner)
    : state_(std::make_shared<State>()) {
  state_->dispatch = std::move(dispatch);
  state_->planner =
      planner ? std::move(planner) : [](const RequestHead& head, std::uint16_t) { return json_body_plan(head); };
  state_->limits = filled_in(limits);
  tcp::endpoint endpoint(asio::ip::make_address(host), port);
  int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) fail_system(errno);
  state_->protocol = endpoint.protocol();
  try {
    state_->acceptor.assign(endpoint.protocol(), fd);
    // Lets a restarted server bind while old connections linger in TIME_WAIT.
    state_->acceptor.set_option(asio::socket_base::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen(asio::socket_base::max_listen_connections);
    state_->port = state_->acceptor.local_endpoint().port();
  } catch (const boost::system::system_error& error) {
    if (!state_->acceptor.is_open()) ::close(fd);
    throw std::system_error(error.code().value(), std::system_category(), error.what());
  }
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
