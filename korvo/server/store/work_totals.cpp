/*
 * Keeps a one-row table of the record count, the sum of the totals in cents and the sum of their
 * magnitudes, which three triggers on works move along with each insert, delete or change of a
 * total. Preparation leaves a complete set alone and otherwise rebuilds it from one pass over
 * works. Dropping the triggers is enough to force that rebuild, because the set is then
 * incomplete. Reading takes the single row and never counts records itself.
 */
#include "korvo/server/store/work_totals.hpp"

#include <string>

#include "korvo/server/store/connection.hpp"

namespace korvo::store {
namespace {

// A record's cents as the whole list's aggregate reads them (NULL adds 0).
#define KORVO_CENTS(row) "coalesce(round(" row ".total * 100), 0)"
// A total of -2.5 gives -250 cents but a magnitude of 250, so opposite signs cannot hide how large
// the sums became.
#define KORVO_MAGNITUDE(row) "coalesce(abs(round(" row ".total * 100)), 0)"

// The magnitude only grows, also when a record goes: it bounds every
// partial sum the triggers made, not only the last one.
constexpr const char* TRIGGERS[][2] = {
    {"works_totals_insert",
     "CREATE TRIGGER IF NOT EXISTS works_totals_insert AFTER INSERT ON works BEGIN UPDATE work_totals SET "
     "records = records + 1, cents = cents + " KORVO_CENTS("NEW") ", magnitude = magnitude + " KORVO_MAGNITUDE(
         "NEW") "; END"},
    {"works_totals_delete",
     "CREATE TRIGGER IF NOT EXISTS works_totals_delete AFTER DELETE ON works BEGIN UPDATE work_totals SET "
     "records = records - 1, cents = cents - " KORVO_CENTS("OLD") ", magnitude = magnitude + " KORVO_MAGNITUDE(
         "OLD") "; END"},
    {"works_totals_update",
     "CREATE TRIGGER IF NOT EXISTS works_totals_update AFTER UPDATE OF total ON works BEGIN UPDATE work_totals SET "
     "cents = cents - " KORVO_CENTS("OLD") " + " KORVO_CENTS("NEW") ", magnitude = magnitude + " KORVO_MAGNITUDE(
         "OLD") " + " KORVO_MAGNITUDE("NEW") "; END"},
};

#undef KORVO_CENTS
#undef KORVO_MAGNITUDE

// Looks the triggers up by name only. The table is checked before its row, because && stops there
// and the last query would fail without the table.
bool kept_here(ClosingConnection& c) {
  int found = 0;
  for (const auto& trigger : TRIGGERS) {
    if (c.query_one("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?", {trigger[0]})) ++found;
  }
  return found == 3 && c.query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'work_totals'") &&
         c.query_one("SELECT 1 FROM work_totals WHERE id = 1");
}

}  // namespace

void drop_work_totals_triggers(ClosingConnection& c) {
  for (const auto& trigger : TRIGGERS) c.execute(std::string("DROP TRIGGER IF EXISTS ") + trigger[0]);
}

// The count and the new triggers belong in one transaction: a row written between them would go
// uncounted.
void prepare_work_totals(ClosingConnection& c) {
  if (kept_here(c)) return;
  drop_work_totals_triggers(c);
  c.execute("DROP TABLE IF EXISTS work_totals");
  c.execute(
      "CREATE TABLE work_totals (id INTEGER PRIMARY KEY, records INTEGER NOT NULL, cents REAL NOT NULL, "
      "magnitude REAL NOT NULL)");
  // TOTAL gives 0.0 for an empty works table, where SUM would give NULL and break NOT NULL. Totals
  // of 12.5, -2.5 and NULL give 3 records, 1000 cents and magnitude 1500.
  c.execute(
      "INSERT INTO work_totals(id, records, cents, magnitude) SELECT 1, COUNT(*), TOTAL(round(total * 100)), "
      "TOTAL(abs(round(total * 100))) FROM works");
  for (const auto& trigger : TRIGGERS) c.execute(trigger[1]);
}

// A missing row leaves `kept` empty because the callback never runs; a missing table arrives as
// SqliteError.
std::optional<KeptTotals> kept_work_totals(ClosingConnection& c) {
  std::optional<KeptTotals> kept;
  try {
    c.each_row("SELECT records, cents, magnitude FROM work_totals WHERE id = 1", {}, [&](const RowView& row) {
      kept = KeptTotals{row.integer(0), row.real(1), row.real(2)};
    });
  } catch (const SqliteError&) {
    return std::nullopt;  // a file this service has not prepared
  }
  return kept;
}

}  // namespace korvo::store
