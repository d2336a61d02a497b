// Work records: create, change, list, delete, and the live calculation.
#pragma once

#include "korvo/server/http/routing.hpp"
#include "korvo/server/http/typed_routes.hpp"
#include "korvo/server/store/connection.hpp"

#include <optional>
#include <string>

namespace korvo::api {

using http::H;
using http::Json;
using http::RouteParams;

void save_work(H& h, const RouteParams& params, const Json& body);    // POST /api/works
void update_work(H& h, const RouteParams& params, const Json& body);  // PUT /api/works/<id>
void works(H& h, const RouteParams& params, const Json& body);        // GET /api/works
void calculate(H& h, const RouteParams& params, const Json& body);    // POST /api/calculate

// The DELETE step of a work record (runs before its row is deleted).
std::optional<http::Answer> delete_work_step(store::ClosingConnection& c, std::int64_t id, const Json& body);

// The work-record objects, newest first, filtered by the search text `q`.
Json list_works(store::ClosingConnection& c, const std::optional<std::string>& q);

}  // namespace korvo::api
