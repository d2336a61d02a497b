// The money of a work record: line totals, expenses, machinery and work
// coefficient surcharges, transport, VAT and total, in exact decimals.
//
// The calculation reads a WorkRecord's calculation readings (each value or
// its failure), so that failures surface in the calculation's own order:
// item by item (shape, quantity, unit price, code), then expense by
// expense, then the parameters where they are needed. The JSON edge that
// reads its values from a request or a payload and writes the results is
// calculation_json.hpp. Pure functions; safe from any thread.
#pragma once

#include "common_core/core/work_record.hpp"

namespace korvo::core {

// Prices `record`: each item's line total, each expense in cents and the
// summary. Throws korvo::Error with the Latvian message (and field) of the
// first failure in the calculation's order, or ArithmeticError; on a
// failure the record holds a part of the results.
void price(WorkRecord& record);

// The summary alone, leaving `record` as it is; fails as price.
Summary calculate_work(const WorkRecord& record);

}  // namespace korvo::core
