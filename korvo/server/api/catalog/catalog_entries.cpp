// Catalog entries: create (with the next free code of the group when the
// client sends none), change (move, renumber, rename, reprice, pause) and the
// delete rule for entries that stored work items use. A code that another
// entry holds fails on the UNIQUE constraint; the frame answers that 409.
#include "common_core/core/error.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/number_readers.hpp"
#include "korvo/server/api/catalog/catalog_api.hpp"
#include "korvo/server/api/catalog/catalog_codes.hpp"
#include "korvo/server/api/request/request_values.hpp"
#include "korvo/server/store/local_time.hpp"

namespace korvo::api {
namespace {

const char* const FIELDS_REQUIRED = "Grupa, pakalpojums un mērvienība ir obligāti.";
const char* const GROUP_MISSING = "Izvēlētā kataloga grupa nav atrasta.";
const char* const ENTRY_NOT_FOUND = "Nav atrasts.";
const char* const ENTRY_IN_USE = "Izmantotu kataloga ierakstu nevar dzēst. To var tikai pauzēt.";

// The body's member `key`, or `stored` when the body has none.
const Json& given_or(const Json& body, std::string_view key, const Json& stored) {
  const Json* value = values::member(body, key);
  return value ? *value : stored;
}

// The code to store: the client's code checked against the group's prefix,
// or the group's next code when the client gave none.
std::string entry_code(store::ClosingConnection& c, const Json& code_value, const store::Row& group,
                       std::int64_t group_id) {
  std::string code = validate_catalog_code(code_value, core::value_text(group["prefix"]));
  return code.empty() ? next_catalog_code(c, group_id) : code;
}

}  // namespace

void post_catalog(const store::Database& db, H& h, const RouteParams&, const Json& body) {
  const Json* group_value = values::member(body, "group_id");
  std::int64_t group_id = group_value ? values::to_integer_or_zero(*group_value, "group_id") : 0;
  std::string name = values::member_text(body, "name");
  std::string unit = values::member_text(body, "unit");
  double price = core::catalog_price(given_or(body, "price", Json("0")), "price");
  if (group_id == 0 || name.empty() || unit.empty()) throw invalid_input(FIELDS_REQUIRED);

  auto c = db.connect();
  c.begin_write();  // the next code is taken under the write lock
  auto group = c.query_one("SELECT * FROM catalog_groups WHERE id = ?", {group_id});
  if (!group) throw invalid_input(GROUP_MISSING);
  std::string code = entry_code(c, given_or(body, "code", Json("")), *group, group_id);
  std::string group_name = core::value_text((*group)["name"]);
  std::string stamp = store::now();
  c.execute(
      "INSERT INTO catalog(code, group_id, group_name, name, unit, price, created_at, updated_at) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
      {code, group_id, group_name, name, unit, price, stamp, stamp});
  std::int64_t id = c.last_insert_rowid();
  c.commit();
  h.send_json(Json{{"id", id},
                   {"code", code},
                   {"group_id", group_id},
                   {"group_name", group_name},
                   {"name", name},
                   {"unit", unit},
                   {"price", price},
                   {"active", 1},
                   {"use_count", 0}},
              201);
}

std::optional<http::Answer> update_catalog_entry(store::ClosingConnection& c, std::int64_t id, const Json& body) {
  auto entry = c.query_one("SELECT * FROM catalog WHERE id = ?", {id});
  if (!entry) throw not_found(ENTRY_NOT_FOUND);
  const store::Row& stored = *entry;

  Json stored_group = stored["group_id"].is_null() ? Json(0) : stored["group_id"];
  std::int64_t group_id = values::to_integer(given_or(body, "group_id", stored_group), "group_id");
  auto group = c.query_one("SELECT * FROM catalog_groups WHERE id = ?", {group_id});
  if (!group) throw invalid_input(GROUP_MISSING);

  std::string code = entry_code(c, given_or(body, "code", stored["code"]), *group, group_id);
  std::string name = values::trimmed_text(given_or(body, "name", stored["name"]), "name");
  std::string unit = values::trimmed_text(given_or(body, "unit", stored["unit"]), "unit");
  double price = core::catalog_price(given_or(body, "price", stored["price"]), "price");
  std::int64_t active = values::to_integer(given_or(body, "active", stored["active"]), "active");

  c.execute(
      "UPDATE catalog SET code = ?, group_id = ?, group_name = ?, name = ?, unit = ?, price = ?, active = ?, "
      "updated_at = ? WHERE id = ?",
      {code, group_id, core::value_text((*group)["name"]), name, unit, price, active, store::now(), id});
  return std::nullopt;
}

std::optional<http::Answer> delete_catalog_entry_step(store::ClosingConnection& c, std::int64_t id, const Json&) {
  auto entry = c.query_one("SELECT use_count FROM catalog WHERE id = ?", {id});
  if (entry && (*entry)["use_count"].is_number() && (*entry)["use_count"].get<double>() > 0) {
    throw conflict(ENTRY_IN_USE);
  }
  return std::nullopt;
}

}  // namespace korvo::api
