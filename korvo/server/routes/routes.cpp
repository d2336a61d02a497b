// The routing table: every route of the service, in the order each method
// tries them. Body::json rows read the request body before their path is
// tested, so an unknown POST or PUT path with a malformed body answers 400.
#include "korvo/server/routes/routes.hpp"

#include "korvo/server/api/catalog/catalog_api.hpp"
#include "korvo/server/api/qr/qr_api.hpp"
#include "korvo/server/api/reference/reference_api.hpp"
#include "korvo/server/api/works/works_api.hpp"
#include "korvo/server/data_safety/data_safety_api.hpp"
#include "korvo/server/routes/typed_routes.hpp"
#include "korvo/server/pages/page_routes.hpp"

namespace korvo {
namespace {

using http::Body;
using http::FailureRule;
using http::Json;
using http::Route;
using http::RouteParams;

http::RouteHandler put_typed(routes::TypedStep update) {
  return [update](http::H& h, const RouteParams& params, const Json& body) {
    routes::typed_put(h, params, body, update);
  };
}

http::RouteHandler delete_typed(std::string table, routes::TypedStep step = nullptr) {
  return [table, step](http::H& h, const RouteParams& params, const Json&) {
    routes::typed_delete(h, params, table, step);
  };
}

std::vector<Route> build_routes() {
  return {
      // Pages.
      {"GET", "", Body::none, pages::get_shared_asset, pages::is_shared_asset_path},
      {"GET", "/", Body::none, pages::get_index},
      {"GET", "/static/<rest>", Body::none, pages::get_static},
      // API reads.
      {"GET", "/api/bootstrap", Body::none, api::get_bootstrap},
      {"GET", "/api/workers", Body::none, api::get_workers, nullptr, FailureRule::refuses_query},
      {"GET", "/api/catalog_groups", Body::none, api::get_catalog_groups},
      {"GET", "/api/catalog", Body::none, api::get_catalog},
      {"GET", "/api/works", Body::none, api::works},
      {"GET", "/api/backups", Body::none, data_safety::get_backups},
      {"GET", "/api/export", Body::none, data_safety::get_export},
      {"GET", "/api/works/<id>/qr", Body::none, api::get_work_qr, nullptr, FailureRule::all_400},
      {"GET", "/api/works/<id>", Body::none, api::get_work},
      // Creation and actions.
      {"POST", "/api/import", Body::own, data_safety::post_import},
      {"POST", "/api/backups", Body::none, data_safety::post_backups},
      {"POST", "/api/backups/<name>/restore", Body::none, data_safety::post_backup_restore},
      {"POST", "/api/settings", Body::json, api::post_settings},
      {"POST", "/api/profile", Body::json, api::post_profile},
      {"POST", "/api/objects", Body::json, api::post_objects},
      {"POST", "/api/workers", Body::json, api::post_workers},
      {"POST", "/api/catalog_groups", Body::json, api::post_catalog_groups},
      {"POST", "/api/catalog", Body::json, api::post_catalog},
      {"POST", "/api/works", Body::json, api::save_work},
      {"POST", "/api/calculate", Body::json, api::calculate},
      // Changes.
      {"PUT", "/api/works/<id>", Body::json, api::update_work},
      {"PUT", "/api/objects/<id>", Body::json, put_typed(api::update_object)},
      {"PUT", "/api/workers/<id>", Body::json, put_typed(api::update_worker)},
      {"PUT", "/api/catalog/<id>", Body::json, put_typed(api::update_catalog_entry)},
      {"PUT", "/api/catalog_groups/<id>", Body::json, put_typed(api::update_catalog_group)},
      // Deletions.
      {"DELETE", "/api/backups/<name>", Body::none, data_safety::delete_backup},
      {"DELETE", "/api/objects/<id>", Body::none, delete_typed("objects")},
      {"DELETE", "/api/workers/<id>", Body::none, delete_typed("workers", api::delete_worker_step)},
      {"DELETE", "/api/catalog/<id>", Body::none, delete_typed("catalog", api::delete_catalog_entry_step)},
      {"DELETE", "/api/catalog_groups/<id>", Body::none,
       delete_typed("catalog_groups", api::delete_catalog_group_step)},
      {"DELETE", "/api/works/<id>", Body::none, delete_typed("works", api::delete_work_step)},
  };
}

}  // namespace

const std::vector<Route>& route_table() {
  static const std::vector<Route> routes = build_routes();
  return routes;
}

void handle_request(http::H& h) { http::dispatch(h, route_table()); }

std::unique_ptr<http::ThreadedServer> make_server(std::uint16_t port) {
  return std::make_unique<http::ThreadedServer>("127.0.0.1", port, handle_request);
}

}  // namespace korvo
