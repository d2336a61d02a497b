// Work records: create, change, list, delete, and the live calculation.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common_core/core/work_record.hpp"
#include "korvo/server/api/works/shared_reads.hpp"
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
  std::optional<core::Rates> latest_rates() const;
  void remember(const core::Rates& rates) const;

 private:
  std::shared_ptr<const store::Database> db_;
  mutable std::mutex mutex_;
  mutable std::optional<core::Rates> latest_;
};

void save_work(const WorkCreates& creates, H& h, const RouteParams& params, const Json& body);   // POST /api/works
void update_work(const store::Database& db, H& h, const RouteParams& params, const Json& body);  // PUT /api/works/<id>
void works(const SharedReads& reads, H& h, const RouteParams& params, const Json& body);         // GET /api/works
void get_work(const store::Database& db, H& h, const RouteParams& params, const Json& body);     // GET /api/works/<id>
void calculate(const store::Database& db, H& h, const RouteParams& params, const Json& body);    // POST /api/calculate
// GET /api/refusals: {"refusals": [{"text", "field", "part"?}, ...]}, the
// refusals of a work record's values that name their field
// (core::work_record_refusals), for a page to show each at its field.
void get_refusals(H& h, const RouteParams& params, const Json& body);

// The DELETE step of a work record: deletes it (delete_work), so the
// route's own delete after it finds nothing. Always nullopt.
std::optional<http::Answer> delete_work_step(store::ClosingConnection& c, std::int64_t id, const Json& body);

}  // namespace korvo::api
