// One running program per application folder. The first start holds an
// exclusive lock on "korvo.lock" there for its whole run and listens on a
// local socket "korvo.sock" beside it; a later start finds the lock taken,
// asks the running program through the socket to bring its window to the
// front, and ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace korvo::desktop {

class SingleInstance {
 public:
  // Runs on the listener's thread for each later start, with that start's
  // desktop token (DESKTOP_STARTUP_ID or XDG_ACTIVATION_TOKEN, may be empty).
  using OnAnotherStart = std::function<void(const std::string& startup_id)>;

  // The lock of `app_folder` (which exists), or nullptr when another
  // process holds it. Throws korvo::Error with the platform's text when the
  // lock file cannot be made.
  static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& app_folder);

  // Asks the program that holds the lock of `app_folder` to show its window.
  // True when it answered within a few seconds.
  static bool ask_running(const std::filesystem::path& app_folder, const std::string& startup_id);

  // Starts answering later starts with `on_start` on a thread of its own.
  // A socket path too long for the platform leaves later starts unanswered
  // (they still find the lock taken).
  void listen(OnAnotherStart on_start);

  // Stops listening, removes the socket and releases the lock.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance(std::filesystem::path folder, int lock_fd);
  void serve(const OnAnotherStart& on_start);

  std::filesystem::path folder_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  std::thread listener_;
};

// The desktop's token of this start, from the environment (empty when none).
std::string startup_token();

}  // namespace korvo::desktop
