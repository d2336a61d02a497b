// Catalog groups and catalog entries: the routes of /api/catalog_groups and
// /api/catalog, the typed-route steps of their PUT and DELETE, and the lists
// the start-up state shares with the GET routes.
#pragma once

#include <optional>
#include <string>

#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

using http::H;
using http::Json;
using http::RouteParams;

// The routes answer their own refusals with an error response; what they
// throw is answered by the frame: a korvo::Error (prefix, code and value
// checks) with 400, a store::IntegrityError (a name, prefix or code that
// another request stored first) with 409 and its integrity message.

// GET /api/catalog_groups: 200 with list_catalog_groups.
void get_catalog_groups(const store::Database& db, H& h, const RouteParams& params, const Json& body);
// GET /api/catalog?q=&active=: 200 with list_catalog.
void get_catalog(const store::Database& db, H& h, const RouteParams& params, const Json& body);
// POST /api/catalog_groups: 201 with "id", "name", "prefix", "item_count";
// 400 for a bad prefix or no name, 409 for a prefix or name in use.
void post_catalog_groups(const store::Database& db, H& h, const RouteParams& params, const Json& body);
// POST /api/catalog: 201 with the new entry (the next code of the group when
// none is sent); 400 without group, name or unit, for a missing group or a bad code.
void post_catalog(const store::Database& db, H& h, const RouteParams& params, const Json& body);

// Typed-route steps, run inside the frame's block. nullopt lets the frame go
// on: answer {"ok": true} (PUT) or delete the row first (DELETE).
// PUT /api/catalog/<id>: 404 for a missing entry; 400 for a missing group.
std::optional<http::Answer> update_catalog_entry(store::ClosingConnection& c, std::int64_t id, const Json& body);
// PUT /api/catalog_groups/<id>: 404 for a missing group; 409 for a prefix
// change while the group holds entries, or a prefix or name in use. Copies
// the new name into the group's entries.
std::optional<http::Answer> update_catalog_group(store::ClosingConnection& c, std::int64_t id, const Json& body);
// DELETE /api/catalog/<id>: 409 for an entry whose use count is above 0.
std::optional<http::Answer> delete_catalog_entry_step(store::ClosingConnection& c, std::int64_t id, const Json& body);
// DELETE /api/catalog_groups/<id>: 409 while the group holds entries.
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
