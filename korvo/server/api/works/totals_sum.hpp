// Exact sums of stored record totals, for the figures the list and the
// start screen show. A total is an amount in cents stored as a double;
// summing the doubles (or their cents as 64-bit integers) goes wrong once
// totals are large, so the sum is kept in whole cents while that is exact
// and as a decimal beyond.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common_core/core/decimal.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

class TotalsSum {
 public:
  // Adds one stored total; a value that is no finite number counts as 0.
  void add(double total);
  // The sum as an amount (the nearest double of the exact sum in cents).
  double amount() const;

 private:
  std::int64_t cents_ = 0;  // of the totals small enough to be whole cents exactly
  core::Decimal beyond_;    // of the others, and of cents_ once it would overflow
};

// The count and the exact sum of the totals of the works rows `where` (an
// SQL clause starting with " WHERE", or empty) selects, with its parameters.
// One aggregate query while the sum fits the exact range of a double in
// cents; otherwise the totals are read and summed one by one.
// The amount of a whole number of cents (the nearest double).
double amount_of_cents(std::int64_t cents);

struct TotalsFigures {
  std::int64_t count = 0;
  double amount = 0.0;
};
TotalsFigures totals_of(store::ClosingConnection& c, const std::string& where, const store::Params& params);

// totals_of every works row, from the figures the triggers keep where they
// are exact (no pass over the records), else by totals_of.
TotalsFigures totals_of_all(store::ClosingConnection& c);

// The same for each group of those rows by the SQL expression `group` (a
// text such as "substr(work_date, 1, 7)"), in no particular order.
void for_each_group_total(store::ClosingConnection& c, const std::string& group, const std::string& where,
                          const store::Params& params,
                          const std::function<void(std::string_view group, const TotalsFigures& figures)>& visit);

}  // namespace korvo::api
