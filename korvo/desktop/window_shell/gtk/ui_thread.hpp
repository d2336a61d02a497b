// The GTK shell's way to the UI thread: steps handed to the GLib main loop
// from other threads (waiting for them or not), and answers that the engine
// gives later, which a worker thread waits for. When the loop has ended,
// every step and answer still awaited fails with ShellError, so no worker
// waits forever.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvo/desktop/window_shell/window_shell.hpp"

namespace korvo::desktop::gtk {

// Something a worker waits for that a window's closing or the loop's end
// must release.
class Awaited {
 public:
  virtual ~Awaited() = default;
  // Fails the wait with ShellError(why); nothing when already settled.
  virtual void abandon(const std::string& why) = 0;
};

// The answer of an engine call started on the UI thread, settled there by
// the engine's callback and waited for on a worker thread.
template <class T>
class Pending : public Awaited {
 public:
  Pending() : future_(promise_.get_future()) {}
  void resolve(T value) {
    if (!settled_.exchange(true)) promise_.set_value(std::move(value));
  }
  void reject(std::exception_ptr error) {
    if (!settled_.exchange(true)) promise_.set_exception(error);
  }
  void abandon(const std::string& why) override { reject(std::make_exception_ptr(ShellError(why))); }
  // Blocks until settled; throws what reject() was given.
  T wait() { return future_.get(); }

 private:
  std::promise<T> promise_;
  std::future<T> future_;
  std::atomic<bool> settled_{false};
};

// A set of Awaited that a window or the shell releases all at once.
class AwaitedSet {
 public:
  void add(const std::shared_ptr<Awaited>& awaited);
  // Abandons every member and refuses later members (they are abandoned at once).
  void abandon_all(const std::string& why);

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<Awaited>> members_;
  bool closed_ = false;
  std::string why_;
};

class UiThread {
 public:
  // Made on the main thread, which is the UI thread to be.
  UiThread() : ui_thread_(std::this_thread::get_id()) {}
  // On the main thread as the loop starts: this thread is the UI thread.
  void begin();
  // On the main thread after the loop: fails everything still waiting.
  void end();
  bool on_ui_thread() const;
  // Throws std::logic_error on the UI thread (waiting there would deadlock).
  void require_worker(const char* operation) const;
  // Runs `step` on the UI thread and waits for it; rethrows its exception.
  // Worker threads only.
  void run_and_wait(const std::function<void()>& step);
  // Queues `step` for the UI thread without waiting. Any thread. Returns
  // false (and drops the step unrun) when the loop has ended.
  bool post(std::function<void()> step);

 private:
  struct Task {
    std::function<void()> step;
    std::shared_ptr<Pending<bool>> done;  // null for a posted step
  };
  static int run_task(void* data);
  bool enqueue(const std::shared_ptr<Task>& task);

  enum class State { before, running, ended };
  mutable std::mutex mutex_;
  State state_ = State::before;
  std::thread::id ui_thread_;
  std::list<std::shared_ptr<Task>> queued_;
};

}  // namespace korvo::desktop::gtk
