// The listing of work records: every record newest first with its workers,
// items and expenses, filtered by a search term.
//
// The child rows of all records are read with one ordered query per table
// and appended to their record as they come; a query per record would make
// the listing (and so every page load) grow with the square of the data in
// the worst case. Rows are read through each_row and turned into objects
// directly: the listing is the largest answer the server gives, and every
// page load asks for it.
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common_core/core/text.hpp"
#include "korvo/server/api/works/works_api.hpp"

namespace korvo::api {
namespace {

using store::RowView;

// Turns the rows of one statement into objects shaped as query() shapes
// them: column name to value, in column order. The names are taken once,
// from the first row.
class RowObjects {
 public:
  // The row as an object, with room for `extra` members more.
  Json object(const RowView& row, std::size_t extra = 0) {
    if (!named_) take_names(row);
    Json object = Json::object();
    auto& members = object.get_ref<Json::object_t&>();
    members.reserve(names_.size() + extra);
    for (std::size_t column = 0; column < names_.size(); ++column) {
      if (distinct_) {
        members.emplace_back(names_[column], row.value(static_cast<int>(column)));
      } else {
        // A repeated name keeps its first place and its last value.
        object[names_[column]] = row.value(static_cast<int>(column));
      }
    }
    return object;
  }

  // The index of the column `name`, or -1 when the statement has none.
  int column(const RowView& row, std::string_view name) {
    if (!named_) take_names(row);
    for (std::size_t column = 0; column < names_.size(); ++column) {
      if (names_[column] == name) return static_cast<int>(column);
    }
    return -1;
  }

 private:
  void take_names(const RowView& row) {
    std::unordered_set<std::string_view> seen;
    for (int column = 0; column < row.size(); ++column) names_.emplace_back(row.name(column));
    for (const auto& name : names_) distinct_ = seen.insert(name).second && distinct_;
    named_ = true;
  }

  bool named_ = false;
  bool distinct_ = true;
  std::vector<std::string> names_;
};

// The child lists of one listed record.
struct Children {
  Json::array_t* workers;
  Json::array_t* items;
  Json::array_t* expenses;
};

// The record a child row belongs to, from its work_id column. A work_id
// that is not an integer (a damaged or hand-made row) names no record.
std::optional<std::int64_t> work_id_of(const RowView& row, int column) {
  if (column < 0 || row.type(column) != RowView::Type::integer) return std::nullopt;
  return row.integer(column);
}

// The child lists of the record `id`, or null when no record has that id.
Children* children_of(std::unordered_map<std::int64_t, Children>& children, std::optional<std::int64_t> id) {
  if (!id) return nullptr;
  auto found = children.find(*id);
  return found == children.end() ? nullptr : &found->second;
}

// Appends the rows of a child table to their records; within a record the
// rows keep the order of the query.
void add_child_rows(store::ClosingConnection& c, std::string_view sql, const store::Params& params,
                    std::unordered_map<std::int64_t, Children>& children, Json::array_t* Children::*list) {
  RowObjects objects;
  std::optional<int> work_id;  // the column's index, found on the first row
  c.each_row(sql, params, [&](const RowView& row) {
    if (!work_id) work_id = objects.column(row, "work_id");
    if (Children* found = children_of(children, work_id_of(row, *work_id))) {
      (found->*list)->push_back(objects.object(row));
    }
  });
}

// Appends one field; fields are separated by one blank, empty ones included.
void append_field(std::string& out, bool& first, const Json& value) {
  if (!first) out += ' ';
  first = false;
  if (value.is_string()) {
    out += value.get_ref<const std::string&>();
  } else if (!value.is_null()) {
    out += json::dump_compact(value);
  }
}

// The joined fields a search term is looked for in, lower-cased.
std::string search_text(const Json& work) {
  std::string joined;
  bool first = true;
  for (const char* key : {"document_id", "work_date", "address", "notes"}) append_field(joined, first, work[key]);
  for (const auto& name : work["workers"]) append_field(joined, first, name);
  for (const auto& item : work["items"]) append_field(joined, first, item["name"]);
  for (const auto& expense : work["expenses"]) append_field(joined, first, expense["description"]);
  return text::lower(joined);
}

// Sets member `key` to an empty array and gives that array.
Json::array_t* new_list(Json& work, const char* key) {
  Json& list = work[key];
  list = Json::array();
  return &list.get_ref<Json::array_t&>();
}

}  // namespace

Json list_works(store::ClosingConnection& c, const std::optional<std::string>& q) {
  std::string term = text::lower(text::strip(q.value_or("")));

  Json listed = Json::array();
  auto& works = listed.get_ref<Json::array_t&>();
  // The child arrays live on the heap of their record's value, so these
  // pointers stay good while `works` grows and moves its elements.
  std::unordered_map<std::int64_t, Children> children;
  RowObjects objects;
  c.each_row("SELECT * FROM works ORDER BY id DESC", {}, [&](const RowView& row) {
    Json work = objects.object(row, 3);
    std::int64_t id = work["id"].get<std::int64_t>();
    Children lists{new_list(work, "workers"), new_list(work, "items"), new_list(work, "expenses")};
    children.emplace(id, lists);
    works.push_back(std::move(work));
  });

  // Byte order of UTF-8 is code-point order: "Zane" before "anna".
  c.each_row("SELECT work_id, worker_name FROM work_workers ORDER BY work_id, worker_name", {},
             [&](const RowView& row) {
               if (Children* found = children_of(children, work_id_of(row, 0))) {
                 found->workers->push_back(row.value(1));
               }
             });
  add_child_rows(c, "SELECT * FROM work_items ORDER BY id", {}, children, &Children::items);
  add_child_rows(c, "SELECT * FROM work_expenses ORDER BY id", {}, children, &Children::expenses);

  if (term.empty()) return listed;
  Json found = Json::array();
  for (auto& work : works) {
    if (search_text(work).find(term) != std::string::npos) found.push_back(std::move(work));
  }
  return found;
}

std::optional<Json> work_record(store::ClosingConnection& c, std::int64_t id) {
  std::optional<Json> work;
  std::unordered_map<std::int64_t, Children> children;
  RowObjects objects;
  c.each_row("SELECT * FROM works WHERE id = ?", {id}, [&](const RowView& row) {
    work = objects.object(row, 3);
    children.emplace(id, Children{new_list(*work, "workers"), new_list(*work, "items"), new_list(*work, "expenses")});
  });
  if (!work) return std::nullopt;
  c.each_row("SELECT worker_name FROM work_workers WHERE work_id = ? ORDER BY worker_name", {id},
             [&](const RowView& row) { children.at(id).workers->push_back(row.value(0)); });
  add_child_rows(c, "SELECT * FROM work_items WHERE work_id = ? ORDER BY id", {id}, children, &Children::items);
  add_child_rows(c, "SELECT * FROM work_expenses WHERE work_id = ? ORDER BY id", {id}, children, &Children::expenses);
  return work;
}

}  // namespace korvo::api
