// Work records: create, change, list, delete, and the live calculation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

using http::H;
using http::Json;
using http::RouteParams;

void save_work(const store::Database& db, H& h, const RouteParams& params, const Json& body);    // POST /api/works
void update_work(const store::Database& db, H& h, const RouteParams& params, const Json& body);  // PUT /api/works/<id>
void works(const store::Database& db, H& h, const RouteParams& params, const Json& body);        // GET /api/works
void get_work(const store::Database& db, H& h, const RouteParams& params, const Json& body);     // GET /api/works/<id>
void calculate(const store::Database& db, H& h, const RouteParams& params, const Json& body);    // POST /api/calculate

// The DELETE step of a work record (runs before its row is deleted): lowers
// the use counts of the catalog entries its items name. Always nullopt.
std::optional<http::Answer> delete_work_step(store::ClosingConnection& c, std::int64_t id, const Json& body);

// The work-record objects, newest first, filtered by the search text `q`
// (trimmed and lower-cased; empty or absent: all records). Throws
// store::SqliteError.
Json list_works(store::ClosingConnection& c, const std::optional<std::string>& q);

// The work-record object of record `id` (as the listing shows it), or
// nullopt when there is none. Throws store::SqliteError.
std::optional<Json> work_record(store::ClosingConnection& c, std::int64_t id);

}  // namespace korvo::api
