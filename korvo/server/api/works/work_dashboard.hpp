// The start screen's figures: this month's and this year's count and total,
// the totals by month of the year, the busiest services and workers of the
// year, and the latest records. Sums are exact: line totals are computed by
// the calculation's own rounding, totals are added in cents.
#pragma once

#include <string>

#include "korvo/server/api/works/shared_reads.hpp"
#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

// The figures for the month and year of `today` (YYYY-MM-DD). Reads in the
// caller's block. Throws store::SqliteError.
http::Json dashboard(store::ClosingConnection& c, const std::string& today);

// GET /api/dashboard (optional `today`, the local date when absent); the
// figures of one state of the data are shared by the readers that ask while
// it holds.
void get_dashboard(const SharedReads& reads, http::H& h, const http::RouteParams& params, const http::Json& body);

}  // namespace korvo::api
