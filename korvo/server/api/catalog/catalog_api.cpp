// The catalog lists: groups with their entry counts, the searched entry list
// of GET /api/catalog, and the entry list of the start-up state.
#include "korvo/server/api/catalog/catalog_api.hpp"

#include "common_core/core/text.hpp"

namespace korvo::api {
namespace {

Json rows_array(std::vector<store::Row> rows) {
  Json list = Json::array();
  for (auto& row : rows) list.push_back(std::move(row));
  return list;
}

}  // namespace

Json list_catalog_groups(store::ClosingConnection& c) {
  return rows_array(
      c.query("SELECT g.*, (SELECT COUNT(*) FROM catalog WHERE catalog.group_id = g.id) AS item_count "
              "FROM catalog_groups AS g ORDER BY g.name COLLATE NOCASE"));
}

Json list_catalog(store::ClosingConnection& c, const std::optional<std::string>& q,
                  const std::optional<std::string>& active) {
  std::string term = text::lower(text::strip(q.value_or("")));
  std::string sql = "SELECT * FROM catalog WHERE 1 = 1";
  store::Params params;
  if (!term.empty()) {
    // The term goes into the pattern as it is: "%" and "_" in it stay wildcards.
    sql += " AND lower(code || ' ' || group_name || ' ' || name) LIKE ?";
    params.push_back("%" + term + "%");
  }
  if (active && *active == "1") sql += " AND active = 1";
  sql += " ORDER BY active DESC, use_count DESC, code COLLATE NOCASE";
  return rows_array(c.query(sql, params));
}

Json list_catalog_by_code(store::ClosingConnection& c) {
  return rows_array(c.query("SELECT * FROM catalog ORDER BY active DESC, code COLLATE NOCASE"));
}

void get_catalog_groups(const store::Database& db, H& h, const RouteParams&, const Json&) {
  auto c = db.connect();
  Json groups = list_catalog_groups(c);
  c.commit();
  h.send_json(groups);
}

void get_catalog(const store::Database& db, H& h, const RouteParams&, const Json&) {
  auto c = db.connect();
  Json entries = list_catalog(c, h.query_param("q"), h.query_param("active"));
  c.commit();
  h.send_json(entries);
}

}  // namespace korvo::api
