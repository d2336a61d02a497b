// The floor of the list page under many clients: N threads in one process,
// each with its own SQLite connection, reading list pages as the page route
// does (the count and the sum of all records, the page's ids, and each
// record's row and children), for a fixed time. Prints the pages read per
// second. The library is configured as the server configures it.
//
//   sqlite_page_readers <database> <threads> <seconds> <records>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int PAGE = 50;

// Steps a statement to its end, reading every column as the page's writer
// would; resets it for the next use.
void read_all(sqlite3_stmt* statement) {
  while (sqlite3_step(statement) == SQLITE_ROW) {
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      if (sqlite3_column_type(statement, column) == SQLITE_TEXT) {
        (void)sqlite3_column_text(statement, column);
      } else {
        (void)sqlite3_column_double(statement, column);
      }
    }
  }
  sqlite3_reset(statement);
}

sqlite3_stmt* prepare(sqlite3* db, const char* text) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, text, -1, &statement, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", text, sqlite3_errmsg(db));
    std::exit(1);
  }
  return statement;
}

struct Reader {
  sqlite3* db = nullptr;
  sqlite3_stmt* totals = nullptr;
  sqlite3_stmt* page = nullptr;
  sqlite3_stmt* work = nullptr;
  sqlite3_stmt* workers = nullptr;
  sqlite3_stmt* items = nullptr;
  sqlite3_stmt* expenses = nullptr;

  explicit Reader(const char* file) {
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::exit(1);
    sqlite3_busy_timeout(db, 5000);
    totals = prepare(db, "SELECT COUNT(*), SUM(total) FROM works WHERE 1");
    page = prepare(db, "SELECT id FROM works WHERE 1 ORDER BY work_date DESC, id DESC LIMIT ? OFFSET ?");
    work = prepare(db, "SELECT * FROM works WHERE id = ?");
    workers = prepare(db, "SELECT work_id, worker_name FROM work_workers WHERE work_id = ? ORDER BY worker_name");
    items = prepare(db, "SELECT * FROM work_items WHERE work_id = ? ORDER BY id");
    expenses = prepare(db, "SELECT * FROM work_expenses WHERE work_id = ? ORDER BY id");
  }

  void read_page(int offset) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    read_all(totals);
    std::vector<sqlite3_int64> ids;
    sqlite3_bind_int(page, 1, PAGE);
    sqlite3_bind_int(page, 2, offset);
    while (sqlite3_step(page) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(page, 0));
    sqlite3_reset(page);
    for (sqlite3_int64 id : ids) {
      for (sqlite3_stmt* statement : {workers, items, expenses, work}) {
        sqlite3_bind_int64(statement, 1, id);
        read_all(statement);
      }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <database> <threads> <seconds> <records>\n", argv[0]);
    return 2;
  }
  // As the server configures the library: no memory statistics.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  const char* file = argv[1];
  int threads = std::atoi(argv[2]);
  double seconds = std::atof(argv[3]);
  int records = std::atoi(argv[4]);
  std::atomic<long> pages{0};
  auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> running;
  for (int n = 0; n < threads; ++n) {
    running.emplace_back([&, n] {
      Reader reader(file);
      std::mt19937 random(n);
      std::uniform_int_distribution<int> page_number(0, records / PAGE);
      long mine = 0;
      while (std::chrono::steady_clock::now() < stop) {
        reader.read_page(page_number(random) * PAGE);
        ++mine;
      }
      pages += mine;
    });
  }
  for (auto& thread : running) thread.join();
  std::printf("%.1f\n", static_cast<double>(pages.load()) / seconds);
  return 0;
}
