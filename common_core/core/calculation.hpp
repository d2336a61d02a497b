// The money of a work record: line totals, expenses, machinery and work
// coefficient surcharges, transport, VAT and total, in exact decimals.
#pragma once

#include "common_core/core/json.hpp"

namespace korvo::core {

// The three results of a calculation.
struct DocumentCalculation {
  json::Json items;     // array of normalised item records
  json::Json expenses;  // array of normalised expense records
  json::Json summary;   // object of the eight amounts, as doubles
};

// Computes a work record from its items and expenses (objects with named keys
// or short positional arrays) and the five parameters. A null argument counts
// as absent. Throws korvo::Error with the Latvian message of the first invalid
// entry or parameter, or ArithmeticError; nothing partial is returned.
DocumentCalculation calculate_document(const json::Json& items, const json::Json& expenses,
                                       const json::Json& work_coefficient, const json::Json& transport_coefficient,
                                       const json::Json& transport_price, const json::Json& mechanism_rate,
                                       const json::Json& vat_rate);

// The calculation summary alone (`service_base` ... `total`); fails as
// `calculate_document`.
json::Json calculate_work(const json::Json& items, const json::Json& expenses, const json::Json& work_coefficient,
                          const json::Json& transport_coefficient, const json::Json& transport_price,
                          const json::Json& mechanism_rate, const json::Json& vat_rate);

}  // namespace korvo::core
