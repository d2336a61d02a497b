// The column lists of the work-record tables and the statements made from them.
#include "korvo/server/api/works/work_columns.hpp"

#include "common_core/core/numbers.hpp"

namespace korvo::api::columns {
namespace {

using core::StoredValue;
using core::WorkExpense;
using core::WorkItem;
using core::WorkRecord;

// An amount of the summary as the row stores it: a double.
template <core::Decimal core::Summary::*amount>
StoredValue summary_amount(const WorkRecord& record) {
  // The member pointer is a template argument, so each amount gets a plain function of its own
  // whose address fits Column::computed.
  return core::fnum(record.summary.*amount);
}

// Decides which columns take a placeholder and a value in an INSERT. insert_statement and
// insert_values both ask it, which keeps names and values in step. With for_create false the
// on_create columns are left out; the child tables have none, so the flag changes nothing for
// them.
template <class Entry>
bool is_written(const Column<Entry>& column, bool for_create) {
  switch (column.written) {
    case Written::by_database:
      return false;
    case Written::on_create:
      return for_create;
    case Written::by_parent:
    case Written::always:
      return true;
  }
  // Reached only by a value outside the enumeration, which then counts as not written.
  return false;
}

// Picks the value to bind: the computed one if the column has a function, else the entry itself
// for a worker's name, else the member. It must be called only for a column that has one of these.
// The id and work_id columns have none, and following their null member pointer would be
// undefined, so callers filter them out first.
template <class Entry>
StoredValue value_of(const Column<Entry>& column, const Entry& entry) {
  if (column.computed) return column.computed(entry);
  if constexpr (std::is_same_v<Entry, StoredValue>) {
    return entry;  // the entry is the column's value
  } else {
    return entry.*column.member;
  }
}

// Decides which columns a SELECT names and read_back consumes. For records, items and expenses
// these are the columns with a member, so ids and the summary's amounts are not read back. A
// worker's name has no member, so for that table the test is how the column is written.
template <class Entry>
bool reads_back(const Column<Entry>& column) {
  if constexpr (std::is_same_v<Entry, StoredValue>) {
    return column.written != Written::by_parent;
  } else {
    return column.member != nullptr;
  }
}

// Puts the separator before every part but the first: "a", "b" with ", " gives "a, b". The first
// is recognised by the text still being empty, so parts must not be empty; column names are not.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

}  // namespace

// The list is built on the first call, which C++ makes safe across threads, and lives until the
// program ends, so callers may keep the reference. Its order fixes the order of names,
// placeholders and bound values alike.
const std::vector<WorkColumn>& works() {
  // A line names either a member or, after nullptr in the member's place, a function that computes
  // the value. The id has neither because SQLite assigns it. The amounts from service_base to
  // total are marked always, so every update stores them afresh from the record's summary.
  static const std::vector<WorkColumn> list = {
      {"id", "INTEGER", Written::by_database},
      {"document_id", "TEXT", Written::on_create, &WorkRecord::document_id},
      {"revision", "INTEGER", Written::always, &WorkRecord::revision},
      {"work_date", "TEXT", Written::always, &WorkRecord::work_date},
      {"address", "TEXT", Written::always, &WorkRecord::address},
      {"notes", "TEXT", Written::always, &WorkRecord::notes},
      {"work_coefficient", "REAL", Written::always, &WorkRecord::stored_work_coefficient},
      {"transport_coefficient", "REAL", Written::always, &WorkRecord::stored_transport_coefficient},
      {"transport_price", "REAL", Written::always, &WorkRecord::stored_transport_price},
      {"created_at", "TEXT", Written::on_create, &WorkRecord::created_at},
      {"updated_at", "TEXT", Written::always, &WorkRecord::updated_at},
      {"vat_rate", "REAL", Written::always, &WorkRecord::stored_vat_rate},
      {"mechanism_rate", "REAL", Written::always, &WorkRecord::stored_mechanism_rate},
      {"service_base", "REAL", Written::always, nullptr, &summary_amount<&core::Summary::service_base>},
      {"expense_total", "REAL", Written::always, nullptr, &summary_amount<&core::Summary::expense_total>},
      {"mechanism_amount", "REAL", Written::always, nullptr, &summary_amount<&core::Summary::mechanism_amount>},
      {"work_coefficient_amount", "REAL", Written::always, nullptr,
       &summary_amount<&core::Summary::work_coefficient_amount>},
      {"transport_amount", "REAL", Written::always, nullptr, &summary_amount<&core::Summary::transport_amount>},
      {"subtotal", "REAL", Written::always, nullptr, &summary_amount<&core::Summary::subtotal>},
      {"vat_amount", "REAL", Written::always, nullptr, &summary_amount<&core::Summary::vat_amount>},
      {"total", "REAL", Written::always, nullptr, &summary_amount<&core::Summary::total>},
  };
  return list;
}

// Neither id nor work_id has a member: the first comes from SQLite, the second from the parent
// argument of insert_values. A line read back therefore does not carry them.
const std::vector<ItemColumn>& work_items() {
  static const std::vector<ItemColumn> list = {
      {"id", "INTEGER", Written::by_database},
      {"work_id", "INTEGER", Written::by_parent},
      {"catalog_id", "INTEGER", Written::always, &WorkItem::catalog_id},
      {"code", "TEXT", Written::always, &WorkItem::stored_code},
      {"name", "TEXT", Written::always, &WorkItem::name},
      {"unit", "TEXT", Written::always, &WorkItem::unit},
      {"quantity", "REAL", Written::always, &WorkItem::stored_quantity},
      {"unit_price", "REAL", Written::always, &WorkItem::stored_unit_price},
      {"mechanism", "INTEGER", Written::always, &WorkItem::stored_mechanism},
  };
  return list;
}

// The shape is that of work_items: two key columns without a member, then the entry's own values.
const std::vector<ExpenseColumn>& work_expenses() {
  static const std::vector<ExpenseColumn> list = {
      {"id", "INTEGER", Written::by_database},
      {"work_id", "INTEGER", Written::by_parent},
      {"description", "TEXT", Written::always, &WorkExpense::stored_description},
      {"amount", "REAL", Written::always, &WorkExpense::stored_amount},
  };
  return list;
}

// The entry here is a bare value, not a struct, so worker_name has no member to point to. value_of
// and read_back use the entry itself instead, which works only while the table has a single column
// of its own.
const std::vector<WorkerColumn>& work_workers() {
  static const std::vector<WorkerColumn> list = {
      {"work_id", "INTEGER", Written::by_parent},
      {"worker_name", "TEXT", Written::always},
  };
  return list;
}

// Names and placeholders are gathered in one pass, so their counts agree. For work_expenses the
// text is "INSERT INTO work_expenses(work_id, description, amount) VALUES(?, ?, ?)". The names
// stand in the text itself because SQLite placeholders can stand only for values.
template <class Entry>
std::string insert_statement(std::string_view table, const std::vector<Column<Entry>>& columns, bool for_create) {
  std::vector<std::string> names;
  std::vector<std::string> marks;
  for (const Column<Entry>& column : columns) {
    if (!is_written(column, for_create)) continue;
    names.emplace_back(column.name);
    marks.emplace_back("?");
  }
  return "INSERT INTO " + std::string(table) + "(" + joined(names, ", ") + ") VALUES(" + joined(marks, ", ") + ")";
}

// Leaves out document_id and created_at, which are written on create, so a change cannot replace
// them. The last placeholder is the id, and update_values appends it last to match.
std::string update_statement(std::string_view table, const std::vector<WorkColumn>& columns) {
  std::vector<std::string> settings;
  for (const WorkColumn& column : columns) {
    if (column.written == Written::always) settings.push_back(std::string(column.name) + " = ?");
  }
  return "UPDATE " + std::string(table) + " SET " + joined(settings, ", ") + " WHERE id = ?";
}

// For work_workers with key work_id and order worker_name this gives "SELECT worker_name FROM
// work_workers WHERE work_id = ? ORDER BY worker_name". A row of this statement must be read by
// read_back with the same column list, since values are matched by position and not by name.
template <class Entry>
std::string select_statement(std::string_view table, const std::vector<Column<Entry>>& columns, std::string_view key,
                             std::string_view order) {
  std::vector<std::string> names;
  for (const Column<Entry>& column : columns) {
    if (reads_back(column)) names.emplace_back(column.name);
  }
  std::string sql =
      "SELECT " + joined(names, ", ") + " FROM " + std::string(table) + " WHERE " + std::string(key) + " = ?";
  if (!order.empty()) sql += " ORDER BY " + std::string(order);
  return sql;
}

// Walks the columns with the same filter as insert_statement, so both calls need the same list and
// the same for_create, or values would land in the wrong columns.
template <class Entry>
store::Values insert_values(const std::vector<Column<Entry>>& columns, const Entry& entry, bool for_create,
                            std::int64_t parent) {
  store::Values values;
  values.reserve(columns.size());
  for (const Column<Entry>& column : columns) {
    if (!is_written(column, for_create)) continue;
    // This has to be tested before value_of, because a work_id column has neither a function nor a
    // member. The works table has no such column, so its callers can leave parent at 0.
    if (column.written == Written::by_parent) {
      values.emplace_back(parent);
    } else {
      values.push_back(value_of(column, entry));
    }
  }
  return values;
}

// Uses the same test as update_statement, in the same order.
store::Values update_values(const std::vector<WorkColumn>& columns, const WorkRecord& record, std::int64_t id) {
  store::Values values;
  values.reserve(columns.size());
  for (const WorkColumn& column : columns) {
    if (column.written == Written::always) values.push_back(value_of(column, record));
  }
  // Binds the placeholder of WHERE id = ?, which follows all the settings.
  values.emplace_back(id);
  return values;
}

// Fills only what reads_back selects and leaves the entry's other fields, such as a record's
// summary, as they were.
template <class Entry>
void read_back(const std::vector<Column<Entry>>& columns, const store::RowView& row, Entry& entry) {
  int index = 0;
  for (const Column<Entry>& column : columns) {
    if (!reads_back(column)) continue;
    if constexpr (std::is_same_v<Entry, StoredValue>) {
      entry = row.stored(index);
    } else {
      entry.*column.member = row.stored(index);
    }
    // Counts selected columns, not listed ones. For works, id is skipped, so document_id is read
    // from index 0 although it is second in the list.
    ++index;
  }
}

// The tables' entries the functions above are made for.
template std::string insert_statement(std::string_view, const std::vector<Column<WorkRecord>>&, bool);
// The template bodies are in this source file only, so other sources can link just to the types
// instantiated here. A table with a new entry type needs its own four lines; the update functions
// are no templates and serve works alone.
template std::string select_statement(std::string_view, const std::vector<Column<WorkRecord>>&, std::string_view,
                                      std::string_view);
template store::Values insert_values(const std::vector<Column<WorkRecord>>&, const WorkRecord&, bool, std::int64_t);
template void read_back(const std::vector<Column<WorkRecord>>&, const store::RowView&, WorkRecord&);
template std::string insert_statement(std::string_view, const std::vector<Column<WorkItem>>&, bool);
template std::string select_statement(std::string_view, const std::vector<Column<WorkItem>>&, std::string_view,
                                      std::string_view);
template store::Values insert_values(const std::vector<Column<WorkItem>>&, const WorkItem&, bool, std::int64_t);
template void read_back(const std::vector<Column<WorkItem>>&, const store::RowView&, WorkItem&);
template std::string insert_statement(std::string_view, const std::vector<Column<WorkExpense>>&, bool);
template std::string select_statement(std::string_view, const std::vector<Column<WorkExpense>>&, std::string_view,
                                      std::string_view);
template store::Values insert_values(const std::vector<Column<WorkExpense>>&, const WorkExpense&, bool, std::int64_t);
template void read_back(const std::vector<Column<WorkExpense>>&, const store::RowView&, WorkExpense&);
// These four serve work_workers, whose entry is a single stored value.
template std::string insert_statement(std::string_view, const std::vector<Column<StoredValue>>&, bool);
template std::string select_statement(std::string_view, const std::vector<Column<StoredValue>>&, std::string_view,
                                      std::string_view);
template store::Values insert_values(const std::vector<Column<StoredValue>>&, const StoredValue&, bool, std::int64_t);
template void read_back(const std::vector<Column<StoredValue>>&, const store::RowView&, StoredValue&);

}  // namespace korvo::api::columns
