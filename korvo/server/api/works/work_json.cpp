// The JSON of work records, written by one writer: every record newest
// first with its workers, items and expenses (the listing, filtered by a
// search term), and one record alone (the same text, its items with their
// line totals beside).
//
// The listing is the largest answer the server gives, so it is written as
// JSON text straight from the rows as SQLite returns them, never built as a
// tree first: four statements run side by side, the records newest first
// and the rows of each child table ordered by their record the same way, so
// each record's children are the next rows of their cursors (a merge of
// sorted lists; a query per record would cost a lookup each). Only one
// record's text is held apart at a time, when a search term must be
// looked for in it. One record is the same walk over its own rows.
#include "korvo/server/api/works/work_json.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common_core/core/number_readers.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"

namespace korvo::api {
namespace {

using store::RowView;

// The record a child row belongs to, from its work_id column. A work_id
// that is not an integer (a damaged or hand-made row) names no record.
std::optional<std::int64_t> work_id_of(const RowView& row, int column) {
  if (column < 0 || row.type(column) != RowView::Type::integer) return std::nullopt;
  return row.integer(column);
}

// Appends a column's value as JSON, as the row objects of query() hold it.
void append_value(std::string& out, const RowView& row, int column) {
  switch (row.type(column)) {
    case RowView::Type::integer:
      json::append_integer(out, row.integer(column));
      break;
    case RowView::Type::real:
      json::append_float(out, row.real(column));
      break;
    case RowView::Type::null:
      out += "null";
      break;
    case RowView::Type::text:
      json::append_string(out, row.text(column));
      break;
  }
}

// Appends one field of the search text: fields are separated by one blank,
// empty ones included; a number as JSON writes it, NULL (or a column the
// table lacks) as nothing.
void append_search_field(std::string& out, bool& first, const RowView& row, int column) {
  if (!first) out += ' ';
  first = false;
  if (column < 0) return;
  switch (row.type(column)) {
    case RowView::Type::text:
      out += row.text(column);
      break;
    case RowView::Type::null:
      break;
    default:
      append_value(out, row, column);
  }
}

// The member prefixes ("name": ) of a statement's columns, and the index of
// a column by name.
class ColumnNames {
 public:
  ColumnNames() = default;
  explicit ColumnNames(const RowView& row) : known_(known_columns(row)) {}
  bool empty() const { return !known_; }
  int size() const { return known_ ? static_cast<int>(known_->names.size()) : 0; }
  const std::string& prefix(int column) const { return known_->prefixes[static_cast<std::size_t>(column)]; }
  int index(std::string_view name) const {
    for (std::size_t column = 0; known_ && column < known_->names.size(); ++column) {
      if (known_->names[column] == name) return static_cast<int>(column);
    }
    return -1;
  }

 private:
  struct Known {
    std::vector<std::string> names;
    std::vector<std::string> prefixes;  // each name as a JSON key with its ": "
  };

  // The column names of a statement, made once per thread for each set of
  // names met lately: a page writes each of its records with four
  // statements, and making the names' texts afresh for every record was
  // most of the allocations of many pages at once.
  static std::shared_ptr<const Known> known_columns(const RowView& row) {
    constexpr std::size_t KEPT = 16;
    thread_local std::vector<std::shared_ptr<const Known>> recent;
    auto same = [&](const Known& known) {
      if (known.names.size() != static_cast<std::size_t>(row.size())) return false;
      for (int column = 0; column < row.size(); ++column) {
        if (known.names[static_cast<std::size_t>(column)] != row.name(column)) return false;
      }
      return true;
    };
    for (const auto& known : recent) {
      if (same(*known)) return known;
    }
    auto made = std::make_shared<Known>();
    for (int column = 0; column < row.size(); ++column) {
      made->names.emplace_back(row.name(column));
      std::string prefix;
      json::append_string(prefix, row.name(column));
      prefix += ": ";
      made->prefixes.push_back(std::move(prefix));
    }
    if (recent.size() == KEPT) recent.erase(recent.begin());
    recent.push_back(made);
    return made;
  }

  std::shared_ptr<const Known> known_;
};

// Appends the row as an object: every column, in the statement's order.
void append_row_object(std::string& out, const RowView& row, const ColumnNames& names) {
  out += '{';
  for (int column = 0; column < names.size(); ++column) {
    if (column > 0) out += ", ";
    out += names.prefix(column);
    append_value(out, row, column);
  }
  out += '}';
}

// One child table read alongside the records: its rows ordered by record,
// newest first like the records, and within a record as the listing shows
// them. take(id) gathers the text of record `id`'s rows (as one JSON array)
// and their search fields; rows of a record that does not exist, or whose
// work_id is no integer, are passed over.
class ListedChildren {
 public:
  // `value_column`: a child shown as one column's value (the worker's
  // name), or -1 for a child shown as its whole row; `search_column`: the
  // column its search field comes from.
  ListedChildren(store::ClosingConnection& c, std::string_view sql, const store::Params& params, int value_column,
                 std::string search_column, LineTotals line_totals = LineTotals::without)
      : cursor_(c.cursor(sql, params)),
        value_column_(value_column),
        search_name_(std::move(search_column)),
        line_totals_(line_totals == LineTotals::with) {
    on_row_ = cursor_.next();
  }

  void take(std::int64_t id, bool with_search) {
    elements_.clear();
    search_.clear();
    while (on_row_) {
      const RowView& row = cursor_.row();
      if (names_.empty()) {
        names_ = ColumnNames(row);
        work_id_ = names_.index("work_id");
        search_column_ = value_column_ >= 0 ? value_column_ : names_.index(search_name_);
        quantity_ = names_.index("quantity");
        unit_price_ = names_.index("unit_price");
      }
      std::optional<std::int64_t> work_id = work_id_of(row, work_id_);
      if (work_id && *work_id < id) break;
      if (work_id && *work_id == id) {
        if (!elements_.empty()) elements_ += ", ";
        if (value_column_ >= 0) {
          append_value(elements_, row, value_column_);
        } else {
          append_row_object(elements_, row, names_);
          if (line_totals_) append_line_total(elements_, row);
        }
        if (with_search) {
          bool first = false;  // always after the record's own fields
          append_search_field(search_, first, row, search_column_);
        }
      }
      on_row_ = cursor_.next();
    }
  }

  void append_array(std::string& out) const {
    out += '[';
    out += elements_;
    out += ']';
  }
  const std::string& search_fields() const { return search_; }

 private:
  // Adds "line_total" to the item object just written: the quantity times
  // the unit price in cents, as the calculation makes it from the stored
  // values; null where they make none.
  void append_line_total(std::string& out, const RowView& row) const {
    out.pop_back();  // the object's closing brace
    out += ", \"line_total\": ";
    try {
      if (quantity_ < 0 || unit_price_ < 0) throw internal_error("no quantity or unit price");
      core::Decimal total = core::money_round(core::dec(row.value(quantity_)) * core::dec(row.value(unit_price_)));
      json::append_float(out, core::fnum(total));
    } catch (const Error&) {
      out += "null";
    }
    out += '}';
  }

  store::RowCursor cursor_;
  int value_column_;
  std::string search_name_;
  bool line_totals_;
  bool on_row_ = false;
  ColumnNames names_;
  int work_id_ = -1;
  int search_column_ = -1;
  int quantity_ = -1;
  int unit_price_ = -1;
  std::string elements_;
  std::string search_;
};

// The columns of the works table as the listing needs them.
struct WorkColumns {
  WorkColumns() = default;
  explicit WorkColumns(const RowView& row) : names(row) {
    id = names.index("id");
    for (const char* key : {"document_id", "work_date", "address", "notes"}) search.push_back(names.index(key));
    lists = {names.index("workers"), names.index("items"), names.index("expenses")};
  }
  ColumnNames names;
  int id = -1;
  std::vector<int> search;  // the record's own search fields
  // Where the workers, items and expenses stand: a column of that name
  // gives up its value to the list; -1 puts the list after the columns.
  std::array<int, 3> lists{-1, -1, -1};
};

// Appends one record: its columns, then the lists not standing in a column.
void append_record(std::string& out, const RowView& row, const WorkColumns& columns,
                   const std::array<const ListedChildren*, 3>& lists) {
  static constexpr std::array<const char*, 3> LIST_NAMES{"\"workers\": ", "\"items\": ", "\"expenses\": "};
  out += '{';
  for (int column = 0; column < columns.names.size(); ++column) {
    if (column > 0) out += ", ";
    out += columns.names.prefix(column);
    auto list = std::find(columns.lists.begin(), columns.lists.end(), column);
    if (list != columns.lists.end()) {
      lists[static_cast<std::size_t>(list - columns.lists.begin())]->append_array(out);
    } else {
      append_value(out, row, column);
    }
  }
  for (std::size_t list = 0; list < lists.size(); ++list) {
    if (columns.lists[list] >= 0) continue;
    if (columns.names.size() > 0 || list > 0) out += ", ";
    out += LIST_NAMES[list];
    lists[list]->append_array(out);
  }
  out += '}';
}

// The text a search term is looked for in: the record's document ID, date,
// address and notes, its workers, its items' names and its expenses'
// descriptions, lower-cased.
std::string search_text(const RowView& row, const WorkColumns& columns,
                        const std::array<const ListedChildren*, 3>& lists) {
  std::string joined;
  bool first = true;
  for (int column : columns.search) append_search_field(joined, first, row, column);
  for (const ListedChildren* list : lists) joined += list->search_fields();
  return text::lower(joined);
}

// The records of `works` (a statement over the works table) with their
// children, written into `out` one after another: all of them, or those
// whose search text holds `term`. True when there was one.
bool write_records(store::RowCursor& works, const std::array<ListedChildren*, 3>& lists, const std::string& term,
                   TextSink& out) {
  bool searching = !term.empty();
  const std::array<const ListedChildren*, 3> listed{lists[0], lists[1], lists[2]};
  WorkColumns columns;
  std::string record;  // one record's text, while the search term is looked for in it
  bool first = true;
  while (works.next()) {
    const RowView& row = works.row();
    if (columns.names.empty()) columns = WorkColumns(row);
    // The id is the table's integer primary key.
    std::int64_t id = row.integer(columns.id);
    for (ListedChildren* list : lists) list->take(id, searching);
    if (searching && search_text(row, columns, listed).find(term) == std::string::npos) continue;

    std::string& text = searching ? record : out.tail();
    if (!first) text += ", ";
    first = false;
    append_record(text, row, columns, listed);
    if (searching) {
      out.tail() += record;
      record.clear();
    }
    out.settle();
  }
  return !first;
}

// A sink that is one text.
class StringSink : public TextSink {
 public:
  explicit StringSink(std::string& text) : text_(text) {}
  std::string& tail() override { return text_; }
  void settle() override {}

 private:
  std::string& text_;
};

}  // namespace

std::string listing_search_term(const std::optional<std::string>& q) {
  return text::lower(text::strip(q.value_or("")));
}

void write_works_listing(store::ClosingConnection& c, const std::string& term, TextSink& out) {
  // Byte order of UTF-8 is code-point order: "Zane" before "anna".
  ListedChildren workers(c, "SELECT work_id, worker_name FROM work_workers ORDER BY work_id DESC, worker_name", {}, 1,
                         "worker_name");
  ListedChildren items(c, "SELECT * FROM work_items ORDER BY work_id DESC, id", {}, -1, "name");
  ListedChildren expenses(c, "SELECT * FROM work_expenses ORDER BY work_id DESC, id", {}, -1, "description");
  store::RowCursor works = c.cursor("SELECT * FROM works ORDER BY id DESC");
  out.tail() += '[';
  write_records(works, {&workers, &items, &expenses}, term, out);
  out.tail() += ']';
}

bool write_work_record(store::ClosingConnection& c, std::int64_t id, std::string& out, LineTotals line_totals) {
  ListedChildren workers(c, "SELECT work_id, worker_name FROM work_workers WHERE work_id = ? ORDER BY worker_name",
                         {id}, 1, "worker_name");
  ListedChildren items(c, "SELECT * FROM work_items WHERE work_id = ? ORDER BY id", {id}, -1, "name", line_totals);
  ListedChildren expenses(c, "SELECT * FROM work_expenses WHERE work_id = ? ORDER BY id", {id}, -1, "description");
  store::RowCursor works = c.cursor("SELECT * FROM works WHERE id = ?", {id});
  StringSink sink(out);
  return write_records(works, {&workers, &items, &expenses}, std::string(), sink);
}

}  // namespace korvo::api
