// Catalog groups: create, change (the new name is copied into the group's
// entries) and the delete rule. The duplicate tests read before the write;
// the UNIQUE constraints on name and prefix catch a request that loses a race,
// and its store::IntegrityError is left to the frame (409).
#include "common_core/core/error.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/api/catalog/catalog_api.hpp"
#include "korvo/server/api/catalog/catalog_codes.hpp"
#include "korvo/server/api/request/request_values.hpp"
#include "korvo/server/store/local_time.hpp"

namespace korvo::api {
namespace {

const char* const NAME_REQUIRED = "Grupas nosaukums ir obligāts.";
const char* const PREFIX_TAKEN = "Šāds prefikss jau tiek izmantots. Izvēlies citu prefiksu.";
const char* const NAME_TAKEN = "Šāds grupas nosaukums jau eksistē.";
const char* const GROUP_NOT_FOUND = "Grupa nav atrasta.";
const char* const PREFIX_LOCKED = "Grupas prefiksu nevar mainīt, kamēr grupā ir kataloga ieraksti.";
const char* const GROUP_NOT_EMPTY =
    "Grupu nevar dzēst, jo tajā ir kataloga ieraksti. Vispirms pārvietojiet vai izdzēsiet neizmantotos "
    "ierakstus. Ja ieraksts jau izmantots saglabātā darbā, to var tikai deaktivizēt/pauzēt.";

std::int64_t entry_count(store::ClosingConnection& c, std::int64_t group_id) {
  auto row = c.query_one("SELECT COUNT(*) AS n FROM catalog WHERE group_id = ?", {group_id});
  return (*row)["n"].get<std::int64_t>();
}

// True when a group (other than `except_id`, when given) has `value` in
// `column` under NOCASE.
bool taken(store::ClosingConnection& c, const char* column, const std::string& value,
           std::optional<std::int64_t> except_id = std::nullopt) {
  // `column` is one of two fixed names, never request text.
  std::string sql = std::string("SELECT id FROM catalog_groups WHERE ") + column + " = ? COLLATE NOCASE";
  store::Params params{value};
  if (except_id) {
    sql += " AND id <> ?";
    params.push_back(*except_id);
  }
  return c.query_one(sql, params).has_value();
}

}  // namespace

void post_catalog_groups(const store::Database& db, H& h, const RouteParams&, const Json& body) {
  std::string name = values::member_text(body, "name");
  const Json* prefix_value = values::member(body, "prefix");
  std::string prefix = normalize_prefix(prefix_value ? *prefix_value : Json());
  if (name.empty()) throw invalid_input(NAME_REQUIRED);

  auto c = db.connect();
  c.begin_write();  // the tests below hold until the insert commits
  std::string stamp = store::now();
  if (taken(c, "prefix", prefix)) throw conflict(PREFIX_TAKEN);
  if (taken(c, "name", name)) throw conflict(NAME_TAKEN);
  c.execute("INSERT INTO catalog_groups(name, prefix, created_at, updated_at) VALUES(?, ?, ?, ?)",
            {name, prefix, stamp, stamp});
  std::int64_t id = c.last_insert_rowid();
  c.commit();
  h.send_json(Json{{"id", id}, {"name", name}, {"prefix", prefix}, {"item_count", 0}}, 201);
}

std::optional<http::Answer> update_catalog_group(store::ClosingConnection& c, std::int64_t id, const Json& body) {
  auto group = c.query_one("SELECT * FROM catalog_groups WHERE id = ?", {id});
  if (!group) throw not_found(GROUP_NOT_FOUND);

  const Json* name_value = values::member(body, "name");
  std::string name = values::trimmed_text(name_value ? *name_value : (*group)["name"], "name");
  const Json* prefix_value = values::member(body, "prefix");
  std::string prefix = normalize_prefix(prefix_value ? *prefix_value : (*group)["prefix"]);

  std::string stored_prefix = core::value_text((*group)["prefix"]);
  if (entry_count(c, id) > 0 && text::lower(prefix) != text::lower(stored_prefix)) {
    throw conflict(PREFIX_LOCKED);
  }
  if (taken(c, "prefix", prefix, id)) throw conflict(PREFIX_TAKEN);
  if (taken(c, "name", name, id)) throw conflict(NAME_TAKEN);

  c.execute("UPDATE catalog_groups SET name = ?, prefix = ?, updated_at = ? WHERE id = ?",
            {name, prefix, store::now(), id});
  c.execute("UPDATE catalog SET group_name = ? WHERE group_id = ?", {name, id});
  return std::nullopt;
}

std::optional<http::Answer> delete_catalog_group_step(store::ClosingConnection& c, std::int64_t id, const Json&) {
  if (entry_count(c, id) > 0) throw conflict(GROUP_NOT_EMPTY);
  return std::nullopt;
}

}  // namespace korvo::api
