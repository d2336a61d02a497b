// Reading a work record from a request body: the members with their
// defaults, the cleaning of worker names, the validation shared by create
// and change, and both readings of every value that is computed and stored
// (the calculation's rule and the storing rule, see number_readers.hpp),
// each failure kept with its field for its own step. Pure functions; safe
// from any thread.
#pragma once

#include <string>
#include <vector>

#include "common_core/core/json.hpp"
#include "common_core/core/work_record.hpp"

namespace korvo::core {

// A create's or a change's record, validated in this order: the members
// (wrong types fail), the address length, the required fields, the date.
// Throws korvo::Error with the message (and field) of the first failure;
// the calculation's and the storing rule's failures stay in the record.
WorkRecord read_work_record(const json::Json& body);

// The calculation values of a request that needs no validation (the live
// totals): items, expenses and the three parameters with their defaults;
// the rates are left for the caller. Throws korvo::Error when the body is
// not an object.
WorkRecord read_calculation_request(const json::Json& body);

// The cleaned worker names: each element as text (not set: dropped), inner
// white-space runs collapsed and trimmed, empty names dropped, and a name
// whose full case folding was seen before dropped. First-seen order and form.
// Throws korvo::Error when `workers` is set but not an array.
std::vector<std::string> normalize_worker_names(const json::Json& workers);

}  // namespace korvo::core
