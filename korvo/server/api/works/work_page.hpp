// One page of the work records for the interface's list: sorted, filtered
// and searched on the server, with the count and the sum of the totals of
// every record that matches, so the page never needs the whole list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "korvo/server/api/works/page_selections.hpp"
#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/change_watch.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

struct PageQuery {
  enum class Sort { date, document_id, address, total };
  std::int64_t limit = 50;              // 1 to 500
  std::int64_t offset = 0;              // 0 or more
  Sort sort = Sort::date;               // ties always by id, in the same direction
  bool ascending = false;               // newest first by default
  std::string term;                     // search text in text::search_form; empty: no search
  std::optional<std::string> from, to;  // YYYY-MM-DD, work dates inclusive
  std::optional<std::string> worker;    // casefolded worker name
  std::optional<std::string> object;    // casefolded object name: the address it must be
};

// The page's query parameters: limit, offset, sort ("date", "document_id",
// "address", "total"), order ("desc", "asc"), q, from, to, worker, object.
// Throws korvo::Error (invalid input) with a Latvian text for a bad value.
PageQuery read_page_query(const http::H& h);

// How a page finds its records and figures: through the index of search
// texts while it is current (else as `records`) and the whole list's kept
// count and sum, or by reading every record and its rows and summing them,
// the way those must agree with.
enum class PageReading { indexed, records };

// The JSON text of {"total_count", "total_sum", "offset", "limit", "works":
// [work record objects as the one writer gives them, with line totals]}.
// Reads in the caller's block (one read transaction gives one committed
// state). Throws store::SqliteError.
std::string work_page(store::ClosingConnection& c, const PageQuery& query, PageReading reading = PageReading::indexed);

// The pages of one database. What a question selects (its count, its exact
// sum, and the selected ids where records had to be read to select them)
// is kept while the data's state holds, so the next page of the same
// question reads only its own rows. Safe from any thread.
class WorkPages {
 public:
  explicit WorkPages(std::shared_ptr<const store::Database> db);

  // work_page of `query` in a read block of its own. Throws store::SqliteError.
  std::string page(const PageQuery& query) const;

 private:
  std::shared_ptr<const store::Database> db_;
  mutable store::ChangeWatch watch_;
  mutable PageSelections selections_;
};

// GET /api/works/page.
void get_work_page(const WorkPages& pages, http::H& h, const http::RouteParams& params, const http::Json& body);

}  // namespace korvo::api
