// Workers, objects, settings, the user's name and the start-up state.
//
// The routes answer their own refusals with an error response; a failure
// they throw (a member of the wrong type, a database error) is answered by
// the frame: 409 for a constraint violation, 400 otherwise (GET: the error
// page).
#pragma once

#include <optional>

#include "korvo/server/api/works/shared_reads.hpp"
#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

using http::H;
using http::Json;
using http::RouteParams;

// GET /api/bootstrap: 200 with the start-up state {"settings", "objects",
// "workers" (active only), "groups", "catalog", "works"}; with the query
// parameter works=none the same without "works".
void get_bootstrap(const SharedReads& reads, H& h, const RouteParams& params, const Json& body);
// GET /api/workers?active=: 200 with the filtered register rows, each with
// "historical_records"; 400 "Nederīgs active filtrs." for an unknown filter.
void get_workers(const store::Database& db, H& h, const RouteParams& params, const Json& body);
// POST /api/settings: stores the lenient decimal of each calculation setting
// the body holds; 200 with "ok" and the three stored values. Never refuses a value.
void post_settings(const store::Database& db, H& h, const RouteParams& params, const Json& body);
// POST /api/profile: 200 with "ok" and the stored name; 400 without a name.
void post_profile(const store::Database& db, H& h, const RouteParams& params, const Json& body);
// POST /api/objects: 201 with "id" and "name"; 400 without a name.
void post_objects(const store::Database& db, H& h, const RouteParams& params, const Json& body);
// POST /api/workers: 201 with "id", "name", "active"; 400 without a name.
void post_workers(const store::Database& db, H& h, const RouteParams& params, const Json& body);

// Typed-route steps, run inside the frame's block. nullopt lets the frame
// answer {"ok": true}.
// PUT /api/objects/<id>: renames (also to empty text, also a missing id).
std::optional<http::Answer> update_object(store::ClosingConnection& c, std::int64_t id, const Json& body);
// PUT /api/workers/<id>: 404 for a missing worker, 400 for a status other than 0 and 1.
std::optional<http::Answer> update_worker(store::ClosingConnection& c, std::int64_t id, const Json& body);
// DELETE /api/workers/<id>: always answers itself: 404 for a missing worker,
// else "deactivated" (named in stored records) or "deleted".
std::optional<http::Answer> delete_worker_step(store::ClosingConnection& c, std::int64_t id, const Json& body);

}  // namespace korvo::api
