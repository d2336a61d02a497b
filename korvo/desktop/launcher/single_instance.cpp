// The single-instance lock and its local socket.
#include "korvo/desktop/launcher/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common_core/core/error.hpp"
#include "common_core/platform/files.hpp"

namespace korvo::desktop {
namespace {

namespace fs = std::filesystem;

// Lets one process hold an application folder and a later start reach it. An flock on the lock
// file decides who holds the folder; a Unix socket beside it carries one request line, "present"
// with a token, and the answer "ok". claim() comes first, listen() then starts the serving thread,
// and the destructor wakes that thread through a pipe.
constexpr const char* LOCK_NAME = "korvo.lock";
constexpr const char* SOCKET_NAME = "korvo.sock";
constexpr int ANSWER_WAIT_MS = 3000;

std::optional<sockaddr_un> socket_address(const fs::path& folder) {
  std::string path = (folder / SOCKET_NAME).string();
  sockaddr_un address{};
  // sun_path must also hold the terminating zero. For a longer path listen() does nothing and
  // ask_running() gives false.
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool wait_for(int fd, short events, int ms) {
  pollfd entry{fd, events, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// Reads one line of at most 1 KiB, waiting at most `ms` for each part.
std::optional<std::string> read_line(int fd, int ms) {
  std::string line;
  char c = 0;
  while (line.size() < 1024) {
    if (!wait_for(fd, POLLIN, ms)) return std::nullopt;
    ssize_t got = ::read(fd, &c, 1);
    if (got <= 0) return std::nullopt;
    // Only a newline completes a line; a peer that closes earlier, or 1024 bytes without one,
    // gives nothing.
    if (c == '\n') return line;
    line.push_back(c);
  }
  return std::nullopt;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL makes a vanished peer an error here instead of a SIGPIPE, which by default ends
    // the process.
    ssize_t wrote = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const fs::path& app_folder) {
  fs::path lock = app_folder / LOCK_NAME;
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw internal_error(platform::platform_error_text(errno, lock));
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, the one failure that means another
  // holder. The kernel drops the lock with its last descriptor, so the file left on disk blocks
  // nobody.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int failure = errno;
    ::close(fd);
    if (failure == EWOULDBLOCK) return nullptr;
    throw internal_error(platform::platform_error_text(failure, lock));
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(app_folder, fd));
}

SingleInstance::SingleInstance(fs::path folder, int lock_fd) : folder_(std::move(folder)), lock_fd_(lock_fd) {}

// The thread polls these descriptors, so it is joined before they close. The lock goes last: a new
// holder could otherwise bind its socket and have the file removed here.
SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    char stop = 's';
    [[maybe_unused]] ssize_t ignored = ::write(wake_fds_[1], &stop, 1);
    listener_.join();
  }
  if (listen_fd_ >= 0) {
    close_fd(listen_fd_);
    std::error_code ignored;
    fs::remove(folder_ / SOCKET_NAME, ignored);
  }
  close_fd(wake_fds_[0]);
  close_fd(wake_fds_[1]);
  close_fd(lock_fd_);
}

// A failure in here leaves the program running without a listener; the lock still holds, and a
// later start gets no answer.
void SingleInstance::listen(OnAnotherStart on_start) {
  auto address = socket_address(folder_);
  if (!address || listener_.joinable()) return;
  // Under the lock, a socket file left by a program that ended abruptly is ours to replace.
  ::unlink(address->sun_path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 || ::listen(fd, 4) != 0 ||
      ::pipe2(wake_fds_, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  listen_fd_ = fd;
  listener_ = std::thread([this, on_start = std::move(on_start)] { serve(on_start); });
}

void SingleInstance::serve(const OnAnotherStart& on_start) {
  while (true) {
    pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the client, so a waiting request cannot delay the destructor.
    if (entries[1].revents != 0) return;
    if ((entries[0].revents & POLLIN) == 0) continue;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    auto line = read_line(client, ANSWER_WAIT_MS);
    if (line && line->starts_with("present")) {
      // "present " has 8 characters: "present abc" gives "abc", and "present " alone an empty
      // token.
      std::string token = line->size() > 8 ? line->substr(8) : "";
      try {
        on_start(token);
      } catch (...) {
        // The later start only wants the window in front; nothing else may fail here.
      }
      write_all(client, "ok\n");
    }
    ::close(client);
  }
}

bool SingleInstance::ask_running(const fs::path& app_folder, const std::string& startup_id) {
  auto address = socket_address(app_folder);
  if (!address) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
    std::string token = startup_id;
    // A line break inside the token would end the request line early.
    for (char& c : token) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    // A timeout or a closed connection gives an empty optional, which is unequal to "ok" and so
    // counts as no answer.
    if (write_all(fd, "present " + token + "\n")) answered = read_line(fd, ANSWER_WAIT_MS) == "ok";
  }
  ::close(fd);
  return answered;
}

// An unset or empty variable is passed over; XDG_ACTIVATION_TOKEN wins when both are set.
std::string startup_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

}  // namespace korvo::desktop
