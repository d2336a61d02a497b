// Reading a work-record request: the members of the body with their
// defaults, the cleaning of worker names, the validation shared by create
// and change, and the conversion of request values into the doubles that
// are stored.
#pragma once

#include "common_core/core/json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace korvo::api {

using json::Json;

// The member `key` of the request object `body`, or `fallback` when absent.
// Throws korvo::Error when `body` is not an object.
Json member_or(const Json& body, std::string_view key, const Json& fallback);

// The cleaned worker names: each element as text (not set: empty), inner
// white-space runs collapsed and trimmed, empty names dropped, and a name
// whose full case folding was seen before dropped. First-seen order and form.
std::vector<std::string> normalize_worker_names(const Json& workers);

// A request value that is bound as it is to a TEXT or INTEGER column (null
// included); arrays and objects are refused with korvo::Error naming `what`.
Json stored_scalar(const Json& value, std::string_view what);

// The validated request of a create or a change.
struct WorkRequest {
  std::string address;               // trimmed, at most 80 code points
  std::string work_date;             // normalised YYYY-MM-DD
  std::vector<std::string> workers;  // cleaned, at least one
  Json items;                        // as sent (an empty array when not set)
  Json expenses;                     // as sent (an empty array when not set)
  Json work_coefficient;             // as sent, 1 when absent
  Json transport_coefficient;        // as sent, 1 when absent
  Json transport_price;              // as sent, 0 when absent
  Json notes;                        // as sent, "" when absent
};

// Reads and validates a request body, in this order: the members (wrong
// types fail), the address length, the required fields, the date. Throws
// korvo::Error with the message of the first failure.
WorkRequest read_work_request(const Json& body);

// The calculation inputs of a request that need no validation (for the live
// totals): items, expenses and the three parameters with their defaults.
struct CalculationInput {
  Json items;
  Json expenses;
  Json work_coefficient;
  Json transport_coefficient;
  Json transport_price;
};
CalculationInput read_calculation_input(const Json& body);

}  // namespace korvo::api
