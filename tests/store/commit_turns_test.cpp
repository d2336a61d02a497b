// Commit turns: a commit waits only for the blocks already open, blocks that
// come while it waits go after it, writers go in the order they came, and no
// wait outlasts its bound.
#include "korvo/server/store/commit_turns.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/init_db.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::store {
namespace {

using namespace std::chrono_literals;

// Events in the order they happened, from any thread.
class EventLog {
 public:
  void add(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

template <typename Condition>
void wait_until(Condition condition) {
  while (!condition()) std::this_thread::yield();
}

TEST(CommitTurns, CommitWaitsForOpenBlocksAndHoldsNewOnesBack) {
  CommitTurns turns;
  EventLog log;
  std::promise<void> release_reader;
  std::atomic<bool> reader_open{false};

  std::thread reader([&] {
    turns.enter_block();
    reader_open = true;
    release_reader.get_future().wait();
    log.add("reader leaves");
    turns.leave_block();
  });
  wait_until([&] { return reader_open.load(); });

  std::thread writer([&] {
    turns.enter_writer();
    turns.begin_commit();
    log.add("commit");
    turns.end_commit();
    turns.leave_writer();
  });
  wait_until([&] { return turns.holding_back(); });

  std::atomic<bool> late_open{false};
  std::thread late_reader([&] {
    turns.enter_block();
    late_open = true;
    log.add("late reader enters");
    turns.leave_block();
  });
  // The late reader is held back for as long as the commit waits.
  for (int round = 0; round < 1000; ++round) std::this_thread::yield();
  EXPECT_FALSE(late_open.load());

  release_reader.set_value();
  reader.join();
  writer.join();
  late_reader.join();
  EXPECT_EQ(log.events(), (std::vector<std::string>{"reader leaves", "commit", "late reader enters"}));
}

TEST(CommitTurns, WritersGoInTheOrderTheyCame) {
  CommitTurns turns;
  EventLog log;
  turns.enter_writer();  // the first writer holds the turn while the others queue
  std::vector<std::thread> writers;
  for (int n = 1; n <= 4; ++n) {
    writers.emplace_back([&, n] {
      turns.enter_writer();
      log.add("writer " + std::to_string(n));
      turns.leave_writer();
    });
    wait_until([&] { return turns.writers_waiting() == n; });
  }
  turns.leave_writer();
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(log.events(), (std::vector<std::string>{"writer 1", "writer 2", "writer 3", "writer 4"}));
}

// The thread's own blocks never hold its commit or its next block back, and
// a block held open elsewhere delays a commit by the bound at most.
TEST(CommitTurns, OwnBlocksDoNotWaitAndOtherWaitsAreBounded) {
  CommitTurns turns(50ms);
  turns.enter_block();
  turns.enter_writer();
  turns.begin_commit();  // only this thread's block is open
  turns.enter_block();   // while this thread's own commit runs
  turns.leave_block();
  turns.end_commit();
  turns.leave_writer();
  turns.leave_block();

  std::promise<void> release;
  std::atomic<bool> open{false};
  std::thread stuck([&] {
    turns.enter_block();
    open = true;
    release.get_future().wait();
    turns.leave_block();
  });
  wait_until([&] { return open.load(); });
  turns.enter_writer();
  turns.begin_commit();  // goes on after the bound although the block stays open
  turns.end_commit();
  turns.leave_writer();
  release.set_value();
  stuck.join();
}

// Through the store: a save commits while another thread's read transaction
// is open as soon as that read ends, without an SQLite busy failure, and a
// read that began while the save waited sees the saved row.
TEST(CommitTurns, SaveAmongReadersOfTheStore) {
  testing::TempDir dir;
  Database db(dir.path() / "data" / "korvo.db");
  init_db(db.file());
  std::promise<void> release_reader;
  std::atomic<bool> reading{false};
  std::thread reader([&] {
    with_block(db, [&](ClosingConnection& c) {
      c.begin_read();
      c.query("SELECT count(*) FROM objects");
      reading = true;
      release_reader.get_future().wait();
    });
  });
  wait_until([&] { return reading.load(); });

  std::thread writer([&] {
    with_block(db, [](ClosingConnection& c) { c.execute("INSERT INTO objects(name, created_at) VALUES('a', 'x')"); });
  });
  wait_until([&] { return db.turns().holding_back(); });
  auto late = std::async(std::launch::async, [&] {
    return with_block(db, [](ClosingConnection& c) { return c.query("SELECT name FROM objects").size(); });
  });
  release_reader.set_value();
  reader.join();
  writer.join();
  EXPECT_EQ(late.get(), 1u);
}

// A block that writes while one of its reads is still under way holds a read
// lock, so a commit of another thread cannot finish before it: it must not
// wait for that commit's turn (both would stand still until the bound) but
// meet SQLite's answer at once.
TEST(CommitTurns, BlockWritingDuringItsOwnReadDoesNotWaitForACommit) {
  testing::TempDir dir;
  Database db(dir.path() / "data" / "korvo.db");
  init_db(db.file());
  with_block(db, [](ClosingConnection& c) { c.execute("INSERT INTO objects(name, created_at) VALUES('a', 'x')"); });

  std::promise<void> write_now;
  std::atomic<bool> reading{false};
  auto reader = std::async(std::launch::async, [&] {
    ClosingConnection c = db.connect();
    RowCursor rows = c.cursor("SELECT name FROM objects");
    rows.next();  // the read is under way
    reading = true;
    write_now.get_future().wait();
    auto start = std::chrono::steady_clock::now();
    try {
      c.execute("INSERT INTO objects(name, created_at) VALUES('b', 'x')");
    } catch (const SqliteError&) {
      // The other writer holds the write lock: refused, as SQLite answers.
    }
    return std::chrono::steady_clock::now() - start;
  });
  wait_until([&] { return reading.load(); });
  std::thread writer([&] {
    with_block(db, [](ClosingConnection& c) { c.execute("INSERT INTO objects(name, created_at) VALUES('c', 'x')"); });
  });
  wait_until([&] { return db.turns().holding_back(); });
  write_now.set_value();
  auto waited = reader.get();
  writer.join();
  EXPECT_LT(waited, CommitTurns::DEFAULT_WAIT / 2);
  EXPECT_EQ(db.connect().query("SELECT name FROM objects WHERE name = 'c'").size(), 1u);
}

// A read transaction that goes on to write commits like any writer: readers
// that come meanwhile wait for it instead of keeping it from its commit.
TEST(CommitTurns, ReadThatWritesCommitsAheadOfNewReaders) {
  testing::TempDir dir;
  Database db(dir.path() / "data" / "korvo.db");
  init_db(db.file());
  std::promise<void> wrote;
  std::promise<void> reader_reading;
  auto commit_time = std::async(std::launch::async, [&] {
    ClosingConnection c = db.connect();
    c.begin_read();
    c.query("SELECT count(*) FROM objects");
    c.execute("INSERT INTO objects(name, created_at) VALUES('a', 'x')");
    wrote.set_value();
    reader_reading.get_future().wait();
    auto start = std::chrono::steady_clock::now();
    c.commit();
    return std::chrono::steady_clock::now() - start;
  });
  wrote.get_future().wait();
  // A reader that holds its read lock until a commit holds new blocks back
  // (or, where none ever does, until well past the bound below).
  std::thread reader([&] {
    with_block(db, [&](ClosingConnection& c) {
      c.begin_read();
      c.query("SELECT count(*) FROM objects");
      reader_reading.set_value();
      auto until = std::chrono::steady_clock::now() + 3s;
      while (!db.turns().holding_back() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    });
  });
  auto waited = commit_time.get();
  reader.join();
  EXPECT_LT(waited, 2s);
  EXPECT_EQ(db.connect().query("SELECT name FROM objects").size(), 1u);
}

}  // namespace
}  // namespace korvo::store
