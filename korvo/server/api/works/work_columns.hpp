// The columns of the work-record tables, each declared once and in the
// schema's order: its name, its SQLite type, and the value of a record it
// binds and reads back into. The statements that store and read a record
// are made from these lists, and the values they bind are taken from them,
// so that a column is added by adding its line here (and to the schema, which
// a test holds these lists to).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common_core/core/work_record.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api::columns {

// How a column gets its value when a record is stored.
enum class Written {
  by_database,  // the row id
  by_parent,    // the record's id (the child tables' work_id)
  on_create,    // written once, when the record is created
  always,       // written on create and rewritten by every change
};

template <class Entry>
struct Column {
  std::string_view name;
  std::string_view type;  // as SQLite reports it for the schema's column
  Written written;
  // The entry's value the column binds and reads back into; a column without
  // one computes its value (computed) or is the entry itself (a worker's
  // name).
  core::StoredValue Entry::*member = nullptr;
  core::StoredValue (*computed)(const Entry&) = nullptr;
};

using WorkColumn = Column<core::WorkRecord>;
using ItemColumn = Column<core::WorkItem>;
using ExpenseColumn = Column<core::WorkExpense>;
using WorkerColumn = Column<core::StoredValue>;

const std::vector<WorkColumn>& works();
const std::vector<ItemColumn>& work_items();
const std::vector<ExpenseColumn>& work_expenses();
const std::vector<WorkerColumn>& work_workers();

// The statements of a table from its columns: an INSERT of the columns
// written on create (`for_create`) or of every column a record writes; an
// UPDATE of the columns written always, WHERE id = ?; a SELECT of the
// columns a record reads back, WHERE <key> = ? ordered by `order`.
template <class Entry>
std::string insert_statement(std::string_view table, const std::vector<Column<Entry>>& columns, bool for_create);
std::string update_statement(std::string_view table, const std::vector<WorkColumn>& columns);
template <class Entry>
std::string select_statement(std::string_view table, const std::vector<Column<Entry>>& columns, std::string_view key,
                             std::string_view order);

// The values an INSERT of insert_statement binds, in its order; `parent`
// is the record's id for a child table.
template <class Entry>
store::Values insert_values(const std::vector<Column<Entry>>& columns, const Entry& entry, bool for_create,
                            std::int64_t parent = 0);
// The values of update_statement, the record's id last.
store::Values update_values(const std::vector<WorkColumn>& columns, const core::WorkRecord& record, std::int64_t id);
// Reads the columns of select_statement from `row` back into `entry`.
template <class Entry>
void read_back(const std::vector<Column<Entry>>& columns, const store::RowView& row, Entry& entry);

}  // namespace korvo::api::columns
