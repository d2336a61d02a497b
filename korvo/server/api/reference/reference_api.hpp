// Workers, objects, settings, the user's name and the start-up state.
#pragma once

#include "korvo/server/http/routing.hpp"
#include "korvo/server/http/typed_routes.hpp"
#include "korvo/server/store/connection.hpp"

#include <optional>

namespace korvo::api {

using http::H;
using http::Json;
using http::RouteParams;

void get_bootstrap(H& h, const RouteParams& params, const Json& body);  // GET /api/bootstrap
void get_workers(H& h, const RouteParams& params, const Json& body);    // GET /api/workers
void post_settings(H& h, const RouteParams& params, const Json& body);  // POST /api/settings
void post_profile(H& h, const RouteParams& params, const Json& body);   // POST /api/profile
void post_objects(H& h, const RouteParams& params, const Json& body);   // POST /api/objects
void post_workers(H& h, const RouteParams& params, const Json& body);   // POST /api/workers

// Typed-route steps for /api/objects/<id> and /api/workers/<id>.
std::optional<http::Answer> update_object(store::ClosingConnection& c, std::int64_t id, const Json& body);
std::optional<http::Answer> update_worker(store::ClosingConnection& c, std::int64_t id, const Json& body);
std::optional<http::Answer> delete_worker_step(store::ClosingConnection& c, std::int64_t id, const Json& body);

}  // namespace korvo::api
