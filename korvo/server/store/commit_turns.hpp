// The turns of this process's blocks on one database file, so that neither
// a save nor a read polls SQLite's locks while the other runs.
//
// With the rollback journal a commit must wait until no other connection
// holds its read lock, and a read that begins while a commit waits is
// refused by SQLite and tries again, sleeping: under a stream of reads a
// save would wait for seconds. So, inside the process:
// - a commit waits only for the blocks already open (on other threads),
//   and blocks that begin while a commit waits or runs wait for it to end
//   (the writer first);
// - the writers take turns, one at a time and in the order they came, each
//   waiting for the one before it instead of retrying the write lock.
// Every wait here ends after `wait_` at the latest, and the block then goes
// on to SQLite's own lock wait: a block held up by a thread of its own, or
// another program on the file, is never stuck here. Safe from any thread;
// a block's calls come from the thread that opened it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace korvo::store {

class CommitTurns {
 public:
  // As long as SQLite's own lock wait of a block.
  static constexpr std::chrono::milliseconds DEFAULT_WAIT{5000};

  explicit CommitTurns(std::chrono::milliseconds wait = DEFAULT_WAIT) : wait_(wait) {}

  // A block opens: waits while a commit waits for its turn or runs, then
  // counts as open until leave_block().
  void enter_block();
  void leave_block();

  // The block becomes the writer (it no longer counts as open for the
  // commits of others): waits for the writer before it to leave. A thread
  // that is the writer already goes on at once.
  void enter_writer();
  void leave_writer();

  // The writer's commit: holds new blocks back, and waits until the blocks
  // open on other threads have left; end_commit() lets them go on.
  void begin_commit();
  void end_commit();

  // A commit waits or runs: blocks that open now wait for it.
  bool holding_back();
  // Writers waiting for their turn.
  int writers_waiting();

 private:
  // Blocks open on the calling thread.
  int& this_thread_blocks();

  const std::chrono::milliseconds wait_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int open_blocks_ = 0;
  int commits_waiting_ = 0;
  bool committing_ = false;
  std::deque<std::uint64_t> waiting_writers_;  // tickets, first come first
  std::uint64_t next_ticket_ = 0;
  std::thread::id writer_;
  int writer_depth_ = 0;
};

}  // namespace korvo::store
