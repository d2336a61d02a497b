// Reference data: not built yet; every route answers 404.
#include "korvo/server/api/reference/reference_api.hpp"

namespace korvo::api {
namespace {
std::optional<http::Answer> not_built() { return http::Answer{404, Json{{"error", "Nav pieejams."}}}; }
}  // namespace

void get_bootstrap(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }
void get_workers(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }
void post_settings(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }
void post_profile(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }
void post_objects(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }
void post_workers(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }
std::optional<http::Answer> update_object(store::ClosingConnection&, std::int64_t, const Json&) { return not_built(); }
std::optional<http::Answer> update_worker(store::ClosingConnection&, std::int64_t, const Json&) { return not_built(); }
std::optional<http::Answer> delete_worker_step(store::ClosingConnection&, std::int64_t, const Json&) { return not_built(); }

}  // namespace korvo::api
