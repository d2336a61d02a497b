// Catalog: not built yet; every route answers 404.
#include "korvo/server/api/catalog/catalog_api.hpp"

namespace korvo::api {
namespace {
std::optional<http::Answer> not_built() { return http::Answer{404, Json{{"error", "Nav pieejams."}}}; }
}  // namespace

void get_catalog_groups(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }
void get_catalog(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }
void post_catalog_groups(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }
void post_catalog(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }
std::optional<http::Answer> update_catalog_entry(store::ClosingConnection&, std::int64_t, const Json&) { return not_built(); }
std::optional<http::Answer> update_catalog_group(store::ClosingConnection&, std::int64_t, const Json&) { return not_built(); }
std::optional<http::Answer> delete_catalog_entry_step(store::ClosingConnection&, std::int64_t, const Json&) { return not_built(); }
std::optional<http::Answer> delete_catalog_group_step(store::ClosingConnection&, std::int64_t, const Json&) { return not_built(); }
Json list_catalog_groups(store::ClosingConnection&) { return Json::array(); }
Json list_catalog(store::ClosingConnection&, const std::optional<std::string>&, const std::optional<std::string>&) {
  return Json::array();
}

}  // namespace korvo::api
