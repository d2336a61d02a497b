// Many clients of the list page at once: N threads, each asking for random
// pages of GET /api/works/page one after another (a connection each, read to
// its close), for a fixed time. Prints the answers per second; exits 1 when
// an answer is not 200.
//
//   http_page_clients <port> <threads> <seconds> <records>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int PAGE = 50;

// One GET; true when the answer's status is 200.
bool get(int port, const std::string& target) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return false;
  }
  char buffer[65536];
  std::string head;
  ssize_t got = 0;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    if (head.size() < 16) head.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return head.compare(0, 12, "HTTP/1.1 200") == 0 || head.compare(0, 12, "HTTP/1.0 200") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <port> <threads> <seconds> <records>\n", argv[0]);
    return 2;
  }
  int port = std::atoi(argv[1]);
  int threads = std::atoi(argv[2]);
  double seconds = std::atof(argv[3]);
  int records = std::atoi(argv[4]);
  std::atomic<long> answers{0};
  std::atomic<bool> failed{false};
  auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> running;
  for (int n = 0; n < threads; ++n) {
    running.emplace_back([&, n] {
      std::mt19937 random(n);
      std::uniform_int_distribution<int> page_number(0, records / PAGE);
      long mine = 0;
      while (std::chrono::steady_clock::now() < stop && !failed) {
        if (!get(port, "/api/works/page?offset=" + std::to_string(page_number(random) * PAGE))) failed = true;
        ++mine;
      }
      answers += mine;
    });
  }
  for (auto& thread : running) thread.join();
  if (failed) {
    std::fprintf(stderr, "an answer was not 200\n");
    return 1;
  }
  std::printf("%.1f\n", static_cast<double>(answers.load()) / seconds);
  return 0;
}
