// Work records: create, change, list, delete, and the live calculation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "korvo/server/api/works/shared_reads.hpp"
#include "korvo/server/http/chunked_body.hpp"
#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

using http::H;
using http::Json;
using http::RouteParams;

void save_work(const store::Database& db, H& h, const RouteParams& params, const Json& body);    // POST /api/works
void update_work(const store::Database& db, H& h, const RouteParams& params, const Json& body);  // PUT /api/works/<id>
void works(const SharedReads& reads, H& h, const RouteParams& params, const Json& body);         // GET /api/works
void get_work(const store::Database& db, H& h, const RouteParams& params, const Json& body);     // GET /api/works/<id>
void calculate(const store::Database& db, H& h, const RouteParams& params, const Json& body);    // POST /api/calculate

// The DELETE step of a work record (runs before its row is deleted): lowers
// the use counts of the catalog entries its items name. Always nullopt.
std::optional<http::Answer> delete_work_step(store::ClosingConnection& c, std::int64_t id, const Json& body);

// The listing's search term of the query text `q`: trimmed and lower-cased;
// empty (all records) when absent.
std::string listing_search_term(const std::optional<std::string>& q);

// Writes the JSON array of the work-record objects, newest first, filtered
// by `term` (as listing_search_term gives it; empty: all records), into
// `out`. Call inside a read transaction. Throws store::SqliteError.
void write_works_listing(store::ClosingConnection& c, const std::string& term, http::ChunkedBody& out);

// The work-record object of record `id` (as the listing shows it), or
// nullopt when there is none. Throws store::SqliteError.
std::optional<Json> work_record(store::ClosingConnection& c, std::int64_t id);

}  // namespace korvo::api
