// Reading a work-record request into a WorkDraft: the members of the body
// with their defaults, the cleaning of worker names, the validation shared by
// create and change, and both readings of every value that is computed and
// stored: the calculation's lenient rule and the storing rule (see
// common_core/core/number_readers.hpp). Values are read when the request
// arrives; the failures of the storing rule wait in their Reading until the
// record is stored, after the calculation has passed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common_core/core/calculation.hpp"
#include "common_core/core/json.hpp"
#include "common_core/core/reading.hpp"

namespace korvo::api {

using json::Json;

// A value stored as it was sent in a TEXT or INTEGER column: null, a boolean,
// a whole number, a float or a text (arrays and objects are refused).
using StoredValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// One service line as it is stored (the storing rule's readings).
struct StoredItem {
  bool is_object = true;  // only objects are stored
  core::Reading<StoredValue> catalog_id = StoredValue();
  core::Reading<StoredValue> code = StoredValue();
  core::Reading<StoredValue> name = StoredValue();
  core::Reading<StoredValue> unit = StoredValue();
  core::Reading<double> quantity = 0.0;
  core::Reading<double> unit_price = 0.0;
  bool mechanism = false;
  bool names_catalog_entry = false;  // "catalog_id" is set: the entry's use count follows the item
};

// One other expense as it is stored.
struct StoredExpense {
  bool is_object = true;
  core::Reading<std::string> description = std::string();  // trimmed; must be text
  core::Reading<double> amount = 0.0;
};

// A validated work-record request of a create or a change.
struct WorkDraft {
  std::string address;               // trimmed, at most 80 code points
  std::string work_date;             // normalised YYYY-MM-DD
  std::vector<std::string> workers;  // cleaned, at least one
  // Items, expenses and parameters as the calculation reads them; the rates
  // are filled in by the save, from the settings of that moment.
  core::DocumentInput calculation;
  // The same items and expenses, and the works row's own values, as stored.
  std::vector<StoredItem> items;
  std::vector<StoredExpense> expenses;
  core::Reading<StoredValue> notes = StoredValue(std::string());
  core::Reading<double> work_coefficient = 1.0;
  core::Reading<double> transport_coefficient = 1.0;
  core::Reading<double> transport_price = 0.0;
};

// Reads and validates a request body, in this order: the members (wrong
// types fail), the address length, the required fields, the date. Throws
// korvo::Error with the message of the first failure.
WorkDraft read_work_draft(const Json& body);

// The calculation input of a request that needs no validation (the live
// totals): items, expenses and the three parameters with their defaults.
// The rates are left for the caller. Throws korvo::Error when the body is
// not an object.
core::DocumentInput read_calculation_input(const Json& body);

// The cleaned worker names: each element as text (not set: dropped), inner
// white-space runs collapsed and trimmed, empty names dropped, and a name
// whose full case folding was seen before dropped. First-seen order and form.
// Throws korvo::Error when `workers` is set but not an array.
std::vector<std::string> normalize_worker_names(const Json& workers);

// A StoredValue as the JSON value that binds it.
Json bound(const StoredValue& value);

}  // namespace korvo::api
