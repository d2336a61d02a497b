// Catalog groups and catalog entries: the routes of /api/catalog_groups and
// /api/catalog, the typed-route steps of their PUT and DELETE, and the lists
// the start-up state shares with the GET routes.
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

void get_catalog_groups(H& h, const RouteParams& params, const Json& body);   // GET /api/catalog_groups
void get_catalog(H& h, const RouteParams& params, const Json& body);          // GET /api/catalog
void post_catalog_groups(H& h, const RouteParams& params, const Json& body);  // POST /api/catalog_groups
void post_catalog(H& h, const RouteParams& params, const Json& body);         // POST /api/catalog

// Typed-route steps for PUT and DELETE of /api/catalog/<id> and /api/catalog_groups/<id>.
std::optional<http::Answer> update_catalog_entry(store::ClosingConnection& c, std::int64_t id, const Json& body);
std::optional<http::Answer> update_catalog_group(store::ClosingConnection& c, std::int64_t id, const Json& body);
std::optional<http::Answer> delete_catalog_entry_step(store::ClosingConnection& c, std::int64_t id, const Json& body);
std::optional<http::Answer> delete_catalog_group_step(store::ClosingConnection& c, std::int64_t id, const Json& body);

// Every group object (the group row and "item_count"), by name under NOCASE.
Json list_catalog_groups(store::ClosingConnection& c);

// The entry rows of GET /api/catalog: filtered by the search text `q` (matched
// with SQLite's lower() and LIKE, so "%" and "_" act as wildcards) and, when
// `active` is exactly "1", to active entries; ordered by active, use count
// (both descending) and code under NOCASE. Throws store::SqliteError.
Json list_catalog(store::ClosingConnection& c, const std::optional<std::string>& q,
                  const std::optional<std::string>& active);

// Every entry row, paused ones included, active first, then by code under
// NOCASE: the catalog of the start-up state. Throws store::SqliteError.
Json list_catalog_by_code(store::ClosingConnection& c);

}  // namespace korvo::api
