// The listing of work records: every record newest first with its workers,
// items and expenses, filtered by a search term.
//
// The child rows of all records are read with one ordered query per table
// and grouped in memory; a query per record would make the listing (and so
// every page load) grow with the square of the data in the worst case.
#include "korvo/server/api/works/works_api.hpp"

#include "common_core/core/text.hpp"

#include <optional>
#include <unordered_map>

namespace korvo::api {
namespace {

using ChildRows = std::unordered_map<std::int64_t, Json>;

// The record a child row belongs to. A work_id that is not an integer (a
// damaged or hand-made row) names no record: no integer id equals it.
std::optional<std::int64_t> work_id_of(const Json& row) {
  const Json& id = row["work_id"];
  if (!id.is_number_integer()) return std::nullopt;
  return id.get<std::int64_t>();
}

// Appends `value` to the group of record `id`, if there is one.
void add_to_group(ChildRows& groups, std::optional<std::int64_t> id, Json&& value) {
  if (!id) return;
  Json& group = groups[*id];
  if (group.is_null()) group = Json::array();
  group.push_back(std::move(value));
}

// The rows of one child table, grouped by record; within a record the rows
// keep the order of the query.
ChildRows group_by_work(std::vector<store::Row> rows) {
  ChildRows groups;
  for (auto& row : rows) {
    auto id = work_id_of(row);
    add_to_group(groups, id, std::move(row));
  }
  return groups;
}

ChildRows worker_names_by_work(store::ClosingConnection& c) {
  ChildRows groups;
  // Byte order of UTF-8 is code-point order: "Zane" before "anna".
  for (auto& row : c.query("SELECT work_id, worker_name FROM work_workers ORDER BY work_id, worker_name")) {
    auto id = work_id_of(row);
    add_to_group(groups, id, std::move(row["worker_name"]));
  }
  return groups;
}

Json take_group(ChildRows& groups, std::int64_t id) {
  auto found = groups.find(id);
  if (found == groups.end()) return Json::array();
  return std::move(found->second);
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

}  // namespace

Json list_works(store::ClosingConnection& c, const std::optional<std::string>& q) {
  std::string term = text::lower(text::strip(q.value_or("")));

  auto rows = c.query("SELECT * FROM works ORDER BY id DESC");
  ChildRows workers = worker_names_by_work(c);
  ChildRows items = group_by_work(c.query("SELECT * FROM work_items ORDER BY id"));
  ChildRows expenses = group_by_work(c.query("SELECT * FROM work_expenses ORDER BY id"));

  Json listed = Json::array();
  for (auto& work : rows) {
    std::int64_t id = work["id"].get<std::int64_t>();
    work["workers"] = take_group(workers, id);
    work["items"] = take_group(items, id);
    work["expenses"] = take_group(expenses, id);
    if (!term.empty() && search_text(work).find(term) == std::string::npos) continue;
    listed.push_back(std::move(work));
  }
  return listed;
}

}  // namespace korvo::api
