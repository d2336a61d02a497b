// Document numbering, rates, and a record's rows by its column lists.
#include "korvo/server/api/works/work_store.hpp"

#include <ctime>

#include "common_core/core/error.hpp"
#include "common_core/core/number_readers.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/api/works/work_columns.hpp"
#include "korvo/server/store/document_numbers.hpp"
#include "korvo/server/store/settings.hpp"
#include "korvo/server/store/work_search_index.hpp"

namespace korvo::api {
namespace {

using core::WorkRecord;

// The first run of four digits in the work date; the current year if none.
std::string year_of(const std::string& work_date) {
  // Written as i + 4 <= size() because size() - 4 would wrap around for a text under four
  // characters. "2024-03-05" gives "2024" at once.
  for (std::size_t i = 0; i + 4 <= work_date.size(); ++i) {
    if (text::all_ascii_digits(std::string_view(work_date).substr(i, 4))) {
      return work_date.substr(i, 4);
    }
  }
  // Uses the server's local time zone, so around New Year the year can differ from the UTC one.
  // localtime_r fills a local struct, which keeps concurrent calls apart.
  std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  // tm_year counts from 1900: 124 becomes "2024".
  return std::to_string(local.tm_year + 1900);
}

double setting_rate(store::ClosingConnection& c, const char* key, double fallback) {
  std::string value = store::setting(c, key);
  // Only an empty setting takes the fallback. A setting of "0" is not empty, so a zero rate is
  // kept; text that is no number throws with the key in its message.
  if (value.empty()) return fallback;
  return core::stored_number(value, std::string("Iestatījums \"") + key + "\"");
}

// The record's rows below its works row, in request order, each entry's
// refused value raised at its turn; an item that names a catalog entry
// counts it as used, once per item.
void insert_children(store::ClosingConnection& c, std::int64_t work_id, const WorkRecord& record) {
  // Each statement is prepared once and run again for every row of its list.
  auto insert_worker = c.prepare(columns::insert_statement("work_workers", columns::work_workers(), true));
  for (const core::StoredValue& name : record.workers) {
    c.run_values(insert_worker, columns::insert_values(columns::work_workers(), name, true, work_id));
  }
  auto insert_item = c.prepare(columns::insert_statement("work_items", columns::work_items(), true));
  auto count_use = c.prepare("UPDATE catalog SET use_count = use_count + 1 WHERE id = ?");
  for (const core::WorkItem& item : record.items) {
    // By now the works row, the workers and the earlier items with their use counts are written.
    // Nothing is undone here, so the caller's transaction has to roll back.
    if (item.stored_failure) throw *item.stored_failure;
    c.run_values(insert_item, columns::insert_values(columns::work_items(), item, true, work_id));
    // Two items naming the same entry raise its count by 2, the same number release_use_counts
    // later takes off.
    if (item.names_catalog_entry) c.run_values(count_use, {item.catalog_id});
  }
  auto insert_expense = c.prepare(columns::insert_statement("work_expenses", columns::work_expenses(), true));
  for (const core::WorkExpense& expense : record.expenses) {
    // Checked before the skip below, so a refused value is raised even for an expense that would
    // not be stored.
    if (expense.stored_failure) throw *expense.stored_failure;
    if (!core::is_stored(expense)) continue;
    c.run_values(insert_expense, columns::insert_values(columns::work_expenses(), expense, true, work_id));
  }
}

}  // namespace

// With code "A1", date "2024-03-05" and sequence "42" the result is "KV-A1-2024-00042". The prefix
// carries the code and the year and is what the sequence is asked for.
std::string next_document_id(store::ClosingConnection& c, const std::string& work_date) {
  std::string code = store::setting(c, "installation_code");
  std::string prefix = "KV-" + code + "-" + year_of(work_date) + "-";
  std::string sequence = store::next_document_number(c, code, prefix);
  // Pads to five digits and never cuts: "123456" stays whole. The size check also keeps the
  // subtraction from wrapping.
  if (sequence.size() < 5) sequence.insert(0, 5 - sequence.size(), '0');
  return prefix + sequence;
}

core::Rates rates_for_create(store::ClosingConnection& c) {
  return core::Rates{setting_rate(c, "vat_rate", 21.0), setting_rate(c, "mechanism_rate", 6.0)};
}

// The record's own rates are only a fallback, as a current setting wins over them. An unknown id
// gives nullopt.
std::optional<core::Rates> rates_for_change(store::ClosingConnection& c, std::int64_t id) {
  std::optional<core::Rates> stored;
  c.each_row("SELECT vat_rate, mechanism_rate FROM works WHERE id = ?", {id}, [&](const store::RowView& row) {
    auto number_or_zero = [&](int column) {
      // A column holding NULL or text reads as 0.0, which below means "no stored rate".
      return row.type(column) == store::RowView::Type::integer || row.type(column) == store::RowView::Type::real
                 ? row.real(column)
                 : 0.0;
    };
    stored = core::Rates{number_or_zero(0), number_or_zero(1)};
  });
  if (!stored) return std::nullopt;
  // With no vat_rate setting, a stored 12 stays 12 and a stored 0 becomes 21.
  return core::Rates{setting_rate(c, "vat_rate", stored->vat_rate != 0.0 ? stored->vat_rate : 21.0),
                     setting_rate(c, "mechanism_rate", stored->mechanism_rate != 0.0 ? stored->mechanism_rate : 6.0)};
}

std::int64_t insert_work(store::ClosingConnection& c, const WorkRecord& record) {
  // Raised before anything is written.
  if (record.stored_failure) throw *record.stored_failure;
  auto insert = c.prepare(columns::insert_statement("works", columns::works(), true));
  c.run_values(insert, columns::insert_values(columns::works(), record, true));
  // Has to be read right after the works row goes in, because the child inserts below change the
  // last rowid.
  std::int64_t id = c.last_insert_rowid();
  insert_children(c, id, record);
  // Comes last, when the record and its child rows are all in place.
  store::refresh_work_search(c);
  return id;
}

// Replaces the child rows instead of comparing them. It does not lower the old items' use counts:
// release_use_counts reads work_items, so it has to run before this method deletes those rows.
void replace_work(store::ClosingConnection& c, std::int64_t id, const WorkRecord& record) {
  for (const char* table : {"work_workers", "work_items", "work_expenses"}) {
    c.execute(std::string("DELETE FROM ") + table + " WHERE work_id = ?", {id});
  }
  // The old child rows are already gone at this point, so the caller needs a transaction to bring
  // them back.
  if (record.stored_failure) throw *record.stored_failure;
  auto update = c.prepare(columns::update_statement("works", columns::works()));
  c.run_values(update, columns::update_values(columns::works(), record, id));
  insert_children(c, id, record);
  store::refresh_work_search(c);
}

void delete_work(store::ClosingConnection& c, std::int64_t id) {
  // Must precede the delete, since the amounts to take off are counted from the record's
  // work_items rows.
  release_use_counts(c, id);
  c.execute("DELETE FROM works WHERE id = ?", {id});
  store::refresh_work_search(c);
}

// An entry with count 5 used by two of the record's items goes to 3; with count 1 it stops at 0.
// Running it twice for the same rows would lower the counts twice.
void release_use_counts(store::ClosingConnection& c, std::int64_t work_id) {
  // One relative update per entry: lowering by one per item and stopping at
  // 0 each time ends where lowering by the item count and stopping at 0 does.
  c.execute(
      "UPDATE catalog SET use_count = MAX(use_count - "
      "(SELECT COUNT(*) FROM work_items WHERE work_id = ?1 AND catalog_id = catalog.id), 0) "
      "WHERE id IN (SELECT catalog_id FROM work_items WHERE work_id = ?1 AND catalog_id IS NOT NULL)",
      {work_id});
}

std::optional<WorkRecord> read_stored_work(store::ClosingConnection& c, std::int64_t id) {
  std::optional<WorkRecord> record;
  c.each_row(columns::select_statement("works", columns::works(), "id", ""), {id}, [&](const store::RowView& row) {
    // The record comes into being only when a row is found, so an unknown id returns before the
    // child tables are read.
    record.emplace();
    record->id = id;
    columns::read_back(columns::works(), row, *record);
  });
  if (!record) return std::nullopt;
  // Workers come back sorted by name, not in request order, while items and expenses are sorted by
  // id. Each row is read straight into the element just appended.
  c.each_row(columns::select_statement("work_workers", columns::work_workers(), "work_id", "worker_name"), {id},
             [&](const store::RowView& row) {
               columns::read_back(columns::work_workers(), row, record->workers.emplace_back());
             });
  c.each_row(
      columns::select_statement("work_items", columns::work_items(), "work_id", "id"), {id},
      [&](const store::RowView& row) { columns::read_back(columns::work_items(), row, record->items.emplace_back()); });
  c.each_row(columns::select_statement("work_expenses", columns::work_expenses(), "work_id", "id"), {id},
             [&](const store::RowView& row) {
               columns::read_back(columns::work_expenses(), row, record->expenses.emplace_back());
             });
  return record;
}

}  // namespace korvo::api
