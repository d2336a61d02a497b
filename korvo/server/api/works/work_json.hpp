// The one writer of a work record's JSON: the record object (every column
// of its works row, then "workers", "items" and "expenses" with every
// column of their rows), for the listing (GET "/api/works", the start-up
// state), one record (GET "/api/works/<id>") and the pages of the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "korvo/server/store/connection.hpp"

namespace korvo::api {

// Where a long text is written piece by piece: append to tail() freely
// between two settle()s, up to some tens of kilobytes at a time.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual std::string& tail() = 0;
  virtual void settle() = 0;
};

// Whether each item object also gives its "line_total": the quantity times
// the unit price in cents, as the calculation makes it (null where the
// stored values make none). The listing of the contract has none.
enum class LineTotals { without, with };

// The listing's search term of the query text `q`: trimmed and lower-cased;
// empty (all records) when absent.
std::string listing_search_term(const std::optional<std::string>& q);

// Writes the JSON array of the work-record objects, newest first, filtered
// by `term` (as listing_search_term gives it; empty: all records), into
// `out`. Call inside a read transaction. Throws store::SqliteError.
void write_works_listing(store::ClosingConnection& c, const std::string& term, TextSink& out);

// Appends the work-record object of record `id` to `out`; false (nothing
// appended) when there is none. Throws store::SqliteError.
bool write_work_record(store::ClosingConnection& c, std::int64_t id, std::string& out, LineTotals line_totals);

}  // namespace korvo::api
