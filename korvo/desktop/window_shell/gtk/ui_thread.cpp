// Steps and answers between worker threads and the GTK shell's UI thread.
#include "korvo/desktop/window_shell/gtk/ui_thread.hpp"

#include <glib.h>

#include <algorithm>
#include <stdexcept>

namespace korvo::desktop::gtk {

void AwaitedSet::add(const std::shared_ptr<Awaited>& awaited) {
  std::unique_lock lock(mutex_);
  // The reason is copied under the lock, but abandon() runs after it is released, so no wait is
  // settled while the set is locked.
  if (closed_) {
    std::string why = why_;
    lock.unlock();
    awaited->abandon(why);
    return;
  }
  // The set holds only weak pointers, so each add() first drops the members whose owners are gone;
  // otherwise a long-lived set would keep growing.
  std::erase_if(members_, [](const std::weak_ptr<Awaited>& member) { return member.expired(); });
  members_.push_back(awaited);
}

void AwaitedSet::abandon_all(const std::string& why) {
  std::vector<std::weak_ptr<Awaited>> members;
  {
    std::lock_guard lock(mutex_);
    // A repeated call keeps the first reason for whatever add() receives later.
    if (!closed_) {
      closed_ = true;
      why_ = why;
    }
    members.swap(members_);
  }
  for (auto& member : members) {
    if (auto awaited = member.lock()) awaited->abandon(why);
  }
}

void UiThread::begin() {
  std::lock_guard lock(mutex_);
  ui_thread_ = std::this_thread::get_id();
  state_ = State::running;
}

void UiThread::end() {
  std::list<std::shared_ptr<Task>> left;
  {
    // State and list change under one lock, so a step is either taken here or refused by
    // enqueue(); run_task() no longer finds the ones taken.
    std::lock_guard lock(mutex_);
    state_ = State::ended;
    left.swap(queued_);
  }
  for (auto& task : left) {
    if (task->done) task->done->abandon("Logu cilpa ir beigusies.");
  }
}

bool UiThread::on_ui_thread() const {
  std::lock_guard lock(mutex_);
  return ui_thread_ == std::this_thread::get_id();
}

void UiThread::require_worker(const char* operation) const {
  if (on_ui_thread()) {
    throw std::logic_error(std::string(operation) + " waits for the UI thread and may not be called on it");
  }
}

int UiThread::run_task(void* data) {
  auto* entry = static_cast<std::pair<UiThread*, std::shared_ptr<Task>>*>(data);
  UiThread* self = entry->first;
  std::shared_ptr<Task> task = entry->second;
  {
    std::lock_guard lock(self->mutex_);
    auto found = std::find(self->queued_.begin(), self->queued_.end(), task);
    if (found == self->queued_.end()) return G_SOURCE_REMOVE;  // already failed by end()
    self->queued_.erase(found);
  }
  // Exceptions must not unwind through GLib's C main loop. A waiting caller gets them through
  // `done`; those of a posted step are dropped.
  try {
    task->step();
    if (task->done) task->done->resolve(true);
  } catch (...) {
    if (task->done) task->done->reject(std::current_exception());
  }
  return G_SOURCE_REMOVE;
}

bool UiThread::enqueue(const std::shared_ptr<Task>& task) {
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::ended) return false;
    // The task is listed before its idle source exists: the loop may run the source at once, and
    // run_task() skips a task it does not find, which would leave run_and_wait() blocked.
    queued_.push_back(task);
  }
  auto* entry = new std::pair<UiThread*, std::shared_ptr<Task>>(this, task);
  // GLib calls the deleter when the source is removed, so `entry` is freed there and not in
  // run_task().
  g_idle_add_full(G_PRIORITY_DEFAULT, &UiThread::run_task, entry,
                  [](void* data) { delete static_cast<std::pair<UiThread*, std::shared_ptr<Task>>*>(data); });
  return true;
}

void UiThread::run_and_wait(const std::function<void()>& step) {
  require_worker("run_on_ui_thread");
  auto task = std::make_shared<Task>(Task{step, std::make_shared<Pending<bool>>()});
  if (!enqueue(task)) throw ShellError("Logu cilpa ir beigusies.");
  task->done->wait();
}

bool UiThread::post(std::function<void()> step) {
  return enqueue(std::make_shared<Task>(Task{std::move(step), nullptr}));
}

}  // namespace korvo::desktop::gtk
