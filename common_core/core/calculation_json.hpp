// The JSON edge of the document calculation: reading a record's
// calculation values from the loosely typed values of a request or a KV1
// payload, and writing its results as JSON (amounts as doubles, converted
// with `fnum`).
//
// Items and expenses come in either of two forms: objects with named keys
// (what the page sends) or short positional arrays (what a KV1 payload
// carries). Absent, null, false, 0, an empty text, array or object means no
// entries; any other value that is not an array is a malformed first entry.
// Pure functions; safe from any thread.
#pragma once

#include "common_core/core/calculation.hpp"
#include "common_core/core/json.hpp"

namespace korvo::core {

// One item entry as the calculation reads it (object or [code, quantity,
// unit_price, mechanism]); `position` is 1-based, for the field words. Fills
// the calculation's readings of a WorkItem; its stored values stay empty.
WorkItem read_item(const json::Json& entry, std::size_t position);

// One expense entry as the calculation reads it (object or [description, amount]).
WorkExpense read_expense(const json::Json& entry, std::size_t position);

// A work or transport coefficient: 1 for an empty value (absent, null,
// false, 0, an empty text, array or object), else the value read by `dec`.
Reading<Decimal> read_coefficient(const json::Json& value);

// Any other parameter read by `dec` with the default field word.
Reading<Decimal> read_parameter(const json::Json& value);

// The entries of an items or expenses value: an empty value has none; any
// other value that is not an array stands as one malformed entry.
std::vector<WorkItem> read_items(const json::Json& items);
std::vector<WorkExpense> read_expenses(const json::Json& expenses);

// The record as the calculation reads these seven values (a null value
// counts as absent); nothing of it is stored.
WorkRecord read_calculation_values(const json::Json& items, const json::Json& expenses,
                                   const json::Json& work_coefficient, const json::Json& transport_coefficient,
                                   const json::Json& transport_price, const json::Json& mechanism_rate,
                                   const json::Json& vat_rate);

// The eight amounts as an object in their order: service_base, expense_total,
// mechanism_amount, work_coefficient_amount, transport_amount, subtotal,
// vat_amount, total.
json::Json summary_json(const Summary& summary);
// The priced record's items: [{position, code, quantity, unit_price, mechanism, line_total}, ...]
json::Json item_records_json(const WorkRecord& record);
// The priced record's expenses: [{position, description, amount}, ...]
json::Json expense_records_json(const WorkRecord& record);

// The calculation of JSON values with JSON results.
struct DocumentCalculation {
  json::Json items;     // array of normalised item records
  json::Json expenses;  // array of normalised expense records
  json::Json summary;   // object of the eight amounts
};
DocumentCalculation calculate_document(const json::Json& items, const json::Json& expenses,
                                       const json::Json& work_coefficient, const json::Json& transport_coefficient,
                                       const json::Json& transport_price, const json::Json& mechanism_rate,
                                       const json::Json& vat_rate);
json::Json calculate_work(const json::Json& items, const json::Json& expenses, const json::Json& work_coefficient,
                          const json::Json& transport_coefficient, const json::Json& transport_price,
                          const json::Json& mechanism_rate, const json::Json& vat_rate);

}  // namespace korvo::core
