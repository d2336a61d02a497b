// The worker register: the filtered list with each worker's count of
// historical records, create, change, and the delete that only deactivates a
// worker whom stored work records name. Work records hold worker names as
// text, so a worker's historical records are the work_workers rows whose name
// equals the register name under NOCASE.
#include <map>

#include "common_core/core/error.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/api/reference/reference_api.hpp"
#include "korvo/server/api/request/request_values.hpp"
#include "korvo/server/store/local_time.hpp"

namespace korvo::api {
namespace {

const char* const NAME_REQUIRED = "Darbinieka vārds ir obligāts.";
const char* const WORKER_NOT_FOUND = "Darbinieks nav atrasts.";
const char* const BAD_STATUS = "Nederīgs darbinieka statuss.";
const char* const BAD_FILTER = "Nederīgs active filtrs.";

// The WHERE clause of each accepted filter value.
const std::map<std::string, std::string>& worker_filters() {
  // Built on the first call and only read after that, so requests running at once can share it.
  // The keys must stay lower case and without outer spaces, because get_workers normalises the
  // parameter before it looks here.
  static const std::map<std::string, std::string> filters = {
      {"1", " WHERE w.active = 1"},
      {"true", " WHERE w.active = 1"},
      {"active", " WHERE w.active = 1"},
      {"0", " WHERE w.active = 0"},
      {"false", " WHERE w.active = 0"},
      {"inactive", " WHERE w.active = 0"},
      {"all", ""},
      {"*", ""},
  };
  return filters;
}

// A COUNT without GROUP BY gives one row even when nothing matches, so the row is read without a
// test and an unused name gives 0. NOCASE folds ASCII letters only: "ANNA" counts for "Anna", but
// "ĀRIS" does not count for "āris".
std::int64_t historical_records(store::ClosingConnection& c, const Json& name) {
  auto row = c.query_one("SELECT COUNT(*) AS n FROM work_workers WHERE worker_name = ? COLLATE NOCASE", {name});
  return (*row)["n"].get<std::int64_t>();
}

}  // namespace

void get_workers(const store::Database& db, H& h, const RouteParams&, const Json&) {
  // Without the parameter the list holds active workers only. " TRUE " becomes "true" and is
  // found.
  std::string filter = text::lower(text::strip(h.query_param("active").value_or("1")));
  auto found = worker_filters().find(filter);
  // The client's text serves as a lookup key alone; what is joined into the SQL below is a fixed
  // clause from the map.
  if (found == worker_filters().end()) throw invalid_input(BAD_FILTER);
  auto c = db.connect();
  // The subquery compares names as historical_records does, so the number listed is the one
  // delete_worker_step decides by. Change the two together.
  auto rows = c.query(
      "SELECT w.*, (SELECT COUNT(*) FROM work_workers AS ww WHERE ww.worker_name = w.name COLLATE NOCASE) "
      "AS historical_records FROM workers AS w" +
      found->second + " ORDER BY w.active DESC, w.name COLLATE NOCASE");
  c.commit();
  Json list = Json::array();
  for (auto& row : rows) list.push_back(std::move(row));
  h.send_json(list);
}

void post_workers(const store::Database& db, H& h, const RouteParams&, const Json& body) {
  // The text arrives trimmed, so a name of spaces alone is refused as empty.
  std::string name = values::member_text(body, "name");
  if (name.empty()) throw invalid_input(NAME_REQUIRED);
  auto c = db.connect();
  c.execute("INSERT INTO workers(name, active, created_at) VALUES(?, 1, ?)", {name, store::now()});
  std::int64_t id = c.last_insert_rowid();
  c.commit();
  h.send_json(Json{{"id", id}, {"name", name}, {"active", 1}}, 201);
}

std::optional<http::Answer> update_worker(store::ClosingConnection& c, std::int64_t id, const Json& body) {
  // The stored row is needed twice: to answer 404, and to supply the value of a member that the
  // body leaves out. A body of {"active": 0} thus keeps the name.
  auto worker = c.query_one("SELECT * FROM workers WHERE id = ?", {id});
  if (!worker) throw not_found(WORKER_NOT_FOUND);

  const Json* name_value = values::member(body, "name");
  std::string name = values::trimmed_text(name_value ? *name_value : (*worker)["name"], "name");
  const Json* active_value = values::member(body, "active");
  std::int64_t active = values::to_integer(active_value ? *active_value : (*worker)["active"], "active");
  // The test comes after the conversion, so true and "1" pass as 1, while 2 is refused.
  if (active != 0 && active != 1) throw invalid_input(BAD_STATUS);

  c.execute("UPDATE workers SET name = ?, active = ? WHERE id = ?", {name, active, id});
  return std::nullopt;
}

std::optional<http::Answer> delete_worker_step(store::ClosingConnection& c, std::int64_t id, const Json&) {
  auto worker = c.query_one("SELECT id, name FROM workers WHERE id = ?", {id});
  if (!worker) throw not_found(WORKER_NOT_FOUND);
  const Json& name = (*worker)["name"];

  std::int64_t count = historical_records(c, name);
  // One matching row is enough to keep the worker. With three rows naming them, the worker stays
  // in the register with active 0 and the answer reports 3; with none, the row itself is deleted
  // below.
  if (count > 0) {
    c.execute("UPDATE workers SET active = 0 WHERE id = ?", {id});
    return http::Answer{200, Json{{"ok", true},
                                  {"action", "deactivated"},
                                  {"historical_records", count},
                                  {"worker", Json{{"id", id}, {"name", name}, {"active", 0}}}}};
  }
  c.execute("DELETE FROM workers WHERE id = ?", {id});
  return http::Answer{200, Json{{"ok", true},
                                {"action", "deleted"},
                                {"historical_records", 0},
                                {"worker", Json{{"id", id}, {"name", name}}}}};
}

}  // namespace korvo::api
