/*
 * Adds up stored totals without floating-point drift and gives counts and amounts for a whole
 * table, a filtered set of rows or each group of them. The usual path is one aggregate query whose
 * cents SQLite sums as doubles. When the magnitudes summed beside them show that this sum could
 * have lost cents, the rows are read again and fed one by one to TotalsSum. That class keeps whole
 * cents in an integer and moves what does not fit into a decimal.
 */
#include "korvo/server/api/works/totals_sum.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "common_core/core/number_readers.hpp"
#include "common_core/core/numbers.hpp"
#include "korvo/server/store/work_totals.hpp"

namespace korvo::api {
namespace {

using store::RowView;

// Whole numbers of cents up to 2^53 are exact as doubles, and so is every
// sum of them that stays below it.
constexpr double EXACT_CENTS = 9007199254740992.0;

// The magnitude is taken as -(cents + 1) + 1 because negating the smallest 64-bit value directly
// would overflow. For -250 that is 249 + 1 = 250, which with exponent -2 gives -2.50.
core::Decimal decimal_of_cents(std::int64_t cents) {
  auto magnitude = cents < 0 ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
  return core::Decimal::from_parts(cents < 0, magnitude, -2);
}

}  // namespace

void TotalsSum::add(double total) {
  if (!std::isfinite(total)) return;
  // Rounding drops the noise of the stored double: 0.29 * 100 may come out just under 29, and a
  // plain cast would cut it to 28.
  double cents = std::round(total * 100.0);
  if (std::fabs(cents) < EXACT_CENTS) {
    auto whole = static_cast<std::int64_t>(cents);
    std::int64_t sum = 0;
    // The builtin reports overflow instead of running into undefined behaviour, and cents_ stays
    // untouched until the sum is known to fit.
    if (!__builtin_add_overflow(cents_, whole, &sum)) {
      cents_ = sum;
      return;
    }
    // The full counter moves into the decimal and starts again from this total, so each cent is
    // held in one of the two places and amount() can add them.
    beyond_ = beyond_ + decimal_of_cents(cents_);
    cents_ = whole;
    return;
  }
  // From 2^53 cents on, the multiplication by 100 may itself have lost cents, so the total is
  // converted to a decimal first and rounded there.
  beyond_ = beyond_ + core::money_round(core::decimal_from_double(total));
}

double TotalsSum::amount() const { return core::fnum(beyond_ + decimal_of_cents(cents_)); }

double amount_of_cents(std::int64_t cents) { return core::fnum(decimal_of_cents(cents)); }

namespace {

// The exact sum of the totals `where` selects, read one by one.
double exact_sum(store::ClosingConnection& c, const std::string& where, const store::Params& params) {
  TotalsSum sum;
  c.each_row("SELECT total FROM works" + where, params, [&](const RowView& row) {
    if (row.type(0) != RowView::Type::null) sum.add(row.real(0));
  });
  return sum.amount();
}

// The sum of a group from its aggregates: the cents summed as doubles are
// exact while the sum of their magnitudes stays below 2^53.
bool exact_from_aggregates(double cents, double magnitude, double& amount) {
  // The magnitudes are tested, not the sum, because large totals of opposite sign could cancel to
  // a small sum after cents were already lost. On false, amount is left as it was.
  if (!std::isfinite(magnitude) || magnitude >= EXACT_CENTS) return false;
  amount = amount_of_cents(static_cast<std::int64_t>(cents));
  return true;
}

constexpr const char* AGGREGATES = "COUNT(*), TOTAL(round(total * 100)), TOTAL(abs(round(total * 100)))";

}  // namespace

TotalsFigures totals_of(store::ClosingConnection& c, const std::string& where, const store::Params& params) {
  TotalsFigures figures;
  bool exact = false;
  c.each_row(std::string("SELECT ") + AGGREGATES + " FROM works" + where, params, [&](const RowView& row) {
    figures.count = row.integer(0);
    exact = exact_from_aggregates(row.real(1), row.real(2), figures.amount);
  });
  // The exact path runs the same condition again, so both queries need to see one state of the
  // data for count and amount to agree.
  if (!exact) figures.amount = exact_sum(c, where, params);
  return figures;
}

TotalsFigures totals_of_all(store::ClosingConnection& c) {
  if (std::optional<store::KeptTotals> kept = store::kept_work_totals(c)) {
    TotalsFigures figures{kept->records, 0.0};
    if (exact_from_aggregates(kept->cents, kept->magnitude, figures.amount)) return figures;
  }
  return totals_of(c, "", {});
}

void for_each_group_total(store::ClosingConnection& c, const std::string& group, const std::string& where,
                          const store::Params& params,
                          const std::function<void(std::string_view group, const TotalsFigures& figures)>& visit) {
  std::vector<std::pair<std::string, TotalsFigures>> inexact;  // summed one by one after the aggregate query
  c.each_row(std::string("SELECT ") + group + ", " + AGGREGATES + " FROM works" + where + " GROUP BY " + group, params,
             [&](const RowView& row) {
               TotalsFigures figures{row.integer(1), 0.0};
               if (exact_from_aggregates(row.real(2), row.real(3), figures.amount)) {
                 visit(row.text(0), figures);
               } else {
                 inexact.emplace_back(std::string(row.text(0)), figures);
               }
             });
  for (auto& [name, figures] : inexact) {
    store::Params narrowed = params;
    narrowed.emplace_back(name);
    // The group's condition comes last, matching its name appended last to the parameters. A where
    // on work_date becomes " WHERE work_date >= ? AND work_date <= ? AND substr(work_date, 1, 7) =
    // ?".
    std::string clause = (where.empty() ? " WHERE " : where + " AND ") + group + " = ?";
    figures.amount = exact_sum(c, clause, narrowed);
    visit(name, figures);
  }
}

}  // namespace korvo::api
