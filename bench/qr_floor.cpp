// The floor of the QR route: the same reads of a record's four tables, its
// KV1 payload (zlib and Base64URL) and the QR encoding at level M, in one
// plain program without HTTP, without the SVG and without any cache.
//
//     qr_floor <database> <id>...
//
// Prints, per record, the symbol's size in modules, then the median time
// of one record in microseconds over five rounds of all the ids.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <qrcodegen/qrcodegen.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "common_core/core/json.hpp"
#include "common_core/core/kv1.hpp"

namespace {

using korvo::json::Json;

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Steps through the rows of `id`, calling `visit` on each.
  template <class Visit>
  void each(sqlite3_int64 id, Visit visit) {
    sqlite3_reset(statement_);
    sqlite3_bind_int64(statement_, 1, id);
    while (sqlite3_step(statement_) == SQLITE_ROW) visit(statement_);
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

Json value_of(sqlite3_stmt* row, int column) {
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(row, column);
    case SQLITE_FLOAT:
      return sqlite3_column_double(row, column);
    case SQLITE_NULL:
      return nullptr;
    default:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, column)),
                         static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
  }
}

struct Reads {
  explicit Reads(sqlite3* db)
      : work(db,
             "SELECT document_id, revision, work_date, address, work_coefficient, transport_coefficient, "
             "transport_price, mechanism_rate, vat_rate FROM works WHERE id = ?"),
        workers(db, "SELECT worker_name FROM work_workers WHERE work_id = ? ORDER BY worker_name"),
        items(db, "SELECT code, quantity, unit_price, mechanism FROM work_items WHERE work_id = ? ORDER BY id"),
        expenses(db, "SELECT description, amount FROM work_expenses WHERE work_id = ? ORDER BY id") {}
  Statement work, workers, items, expenses;
};

// The record's payload, then its symbol; gives the symbol's size.
int encode(Reads& reads, sqlite3_int64 id) {
  Json head = Json::array();
  reads.work.each(id, [&](sqlite3_stmt* row) {
    for (int column = 0; column < 9; ++column) head.push_back(value_of(row, column));
  });
  if (head.empty()) throw std::runtime_error("no record " + std::to_string(id));
  Json workers = Json::array();
  reads.workers.each(id, [&](sqlite3_stmt* row) { workers.push_back(value_of(row, 0)); });
  Json items = Json::array();
  reads.items.each(id, [&](sqlite3_stmt* row) {
    items.push_back(
        Json::array({value_of(row, 0), value_of(row, 1), value_of(row, 2), sqlite3_column_int64(row, 3) != 0 ? 1 : 0}));
  });
  Json expenses = Json::array();
  reads.expenses.each(id, [&](sqlite3_stmt* row) {
    expenses.push_back(Json::array({value_of(row, 0), value_of(row, 1)}));
  });
  Json params = Json::array({head[4], head[5], head[6], head[7], head[8]});
  std::string payload = korvo::core::encode_kv1(head[0], head[1], head[2], head[3], workers, items, expenses, params);

  using qrcodegen::QrCode;
  QrCode code = QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments(payload.c_str()), QrCode::Ecc::MEDIUM,
                                       QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false);
  return code.getSize();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qr_floor <database> <id>...\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  std::vector<sqlite3_int64> ids;
  for (int n = 2; n < argc; ++n) ids.push_back(std::strtoll(argv[n], nullptr, 10));
  {
    Reads reads(db);
    for (auto id : ids) std::printf("%d\n", encode(reads, id));
    std::vector<double> per_record;
    for (int round = 0; round < 5; ++round) {
      auto start = std::chrono::steady_clock::now();
      for (auto id : ids) encode(reads, id);
      std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
      per_record.push_back(spent.count() / static_cast<double>(ids.size()));
    }
    std::sort(per_record.begin(), per_record.end());
    std::printf("%.1f\n", per_record[per_record.size() / 2]);
  }
  sqlite3_close(db);
  return 0;
}
