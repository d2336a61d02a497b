// Work records: create, change, list, delete, and the live calculation.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "korvo/server/api/works/shared_reads.hpp"
#include "korvo/server/api/works/work_store.hpp"
#include "korvo/server/http/chunked_body.hpp"
#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

using http::H;
using http::Json;
using http::RouteParams;

// What the creates of work records share: the database, and the rates the
// latest of them read under the write lock. A create prices its record with
// those before it takes the lock, so that the usual create reads nothing
// outside its write; under the lock it reads the rates again and prices once
// more when they have changed (a settings change, another program's write).
class WorkCreates {
 public:
  explicit WorkCreates(std::shared_ptr<const store::Database> db) : db_(std::move(db)) {}
  const store::Database& db() const { return *db_; }
  std::optional<Rates> latest_rates() const;
  void remember(const Rates& rates) const;

 private:
  std::shared_ptr<const store::Database> db_;
  mutable std::mutex mutex_;
  mutable std::optional<Rates> latest_;
};

void save_work(const WorkCreates& creates, H& h, const RouteParams& params, const Json& body);   // POST /api/works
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
