// The count and the sum of the totals of all work records, kept by
// triggers in the same transaction as every change of a works row (by this
// service or any other program), so the whole list's figures need no pass
// over the records. The sum is of the totals in whole cents, as doubles,
// and with it the sum of their magnitudes: while that stays below 2^53
// every partial sum was exact, and the kept sum is the exact one.
#pragma once

#include <cstdint>
#include <optional>

namespace korvo::store {

class ClosingConnection;

struct KeptTotals {
  std::int64_t records = 0;
  double cents = 0.0;      // the sum of round(total * 100) of every record
  double magnitude = 0.0;  // at least the sum of their magnitudes, ever since the count began
};

// Creates the table and its triggers, counting anew where they are missing
// (a new, older or restored file). Part of the database preparation.
// Throws SqliteError.
void prepare_work_totals(ClosingConnection& c);

// Drops the triggers, so that the next preparation counts anew (see
// drop_work_search_triggers).
void drop_work_totals_triggers(ClosingConnection& c);

// The kept figures, in the caller's block; nullopt when this file keeps none.
std::optional<KeptTotals> kept_work_totals(ClosingConnection& c);

}  // namespace korvo::store
