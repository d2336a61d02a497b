// Commit turns: counts under one mutex, waits on one condition.
#include "korvo/server/store/commit_turns.hpp"

#include <algorithm>
#include <unordered_map>

namespace korvo::store {

int& CommitTurns::this_thread_blocks() {
  // Per thread and per database: a thread may hold blocks of several files.
  thread_local std::unordered_map<const CommitTurns*, int> blocks;
  return blocks[this];
}

void CommitTurns::enter_block() {
  std::unique_lock lock(mutex_);
  // A thread that holds blocks already is not held back: the commit it would
  // wait for may be waiting for those very blocks.
  if (this_thread_blocks() == 0) {
    changed_.wait_for(lock, wait_, [&] { return commits_waiting_ == 0 && !committing_; });
  }
  ++open_blocks_;
  ++this_thread_blocks();
}

void CommitTurns::leave_block() {
  {
    std::lock_guard lock(mutex_);
    --open_blocks_;
    --this_thread_blocks();
  }
  changed_.notify_all();
}

void CommitTurns::enter_writer() {
  std::unique_lock lock(mutex_);
  std::thread::id me = std::this_thread::get_id();
  if (writer_depth_ > 0 && writer_ == me) {
    ++writer_depth_;
    return;
  }
  // In the order they came: a writer woken with others does not overtake.
  std::uint64_t ticket = next_ticket_++;
  waiting_writers_.push_back(ticket);
  bool turn = changed_.wait_for(lock, wait_, [&] { return writer_depth_ == 0 && waiting_writers_.front() == ticket; });
  waiting_writers_.erase(std::find(waiting_writers_.begin(), waiting_writers_.end(), ticket));
  if (!turn) {
    lock.unlock();
    changed_.notify_all();  // the writer after it may be first now
    return;                 // SQLite's own lock wait decides
  }
  writer_ = me;
  writer_depth_ = 1;
}

void CommitTurns::leave_writer() {
  {
    std::lock_guard lock(mutex_);
    if (writer_depth_ == 0 || writer_ != std::this_thread::get_id()) return;
    if (--writer_depth_ == 0) writer_ = std::thread::id();
  }
  changed_.notify_all();
}

void CommitTurns::begin_commit() {
  std::unique_lock lock(mutex_);
  ++commits_waiting_;
  int mine = this_thread_blocks();
  changed_.wait_for(lock, wait_, [&] { return open_blocks_ - mine == 0 && !committing_; });
  --commits_waiting_;
  committing_ = true;
}

void CommitTurns::end_commit() {
  {
    std::lock_guard lock(mutex_);
    committing_ = false;
  }
  changed_.notify_all();
}

bool CommitTurns::holding_back() {
  std::lock_guard lock(mutex_);
  return commits_waiting_ > 0 || committing_;
}

int CommitTurns::writers_waiting() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(waiting_writers_.size());
}

}  // namespace korvo::store
