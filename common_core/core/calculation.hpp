// The money of a work record: line totals, expenses, machinery and work
// coefficient surcharges, transport, VAT and total, in exact decimals.
//
// The calculation reads a DocumentInput: the record's entries already read
// by the calculation's lenient number rule (`dec`), each value or its
// failure kept as a Reading so that failures surface in the calculation's
// own order (item by item: shape, quantity, unit price, code; then expense
// by expense; then the parameters where they are needed). The JSON edge
// that makes a DocumentInput from request or payload values, and writes the
// results as JSON, is calculation_json.hpp. Pure functions; safe from any
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common_core/core/decimal.hpp"
#include "common_core/core/reading.hpp"

namespace korvo::core {

// One service line as the calculation reads it.
struct ItemInput {
  bool well_formed = true;  // an object, or an array of four; else the shape failure of its position
  Reading<Decimal> quantity = Decimal();
  Reading<Decimal> unit_price = Decimal();
  bool code_missing = false;  // absent, or a text that is empty once trimmed
  std::string code;           // the code's text, trimmed
  bool mechanism = false;
};

// One other expense as the calculation reads it.
struct ExpenseInput {
  bool well_formed = true;  // an object, or an array of two
  Reading<Decimal> amount = Decimal();
  std::string description;  // its text, trimmed ("" when absent)
};

struct DocumentInput {
  std::vector<ItemInput> items;
  std::vector<ExpenseInput> expenses;
  Reading<Decimal> work_coefficient = Decimal::from_int(1);       // 1 for an empty value
  Reading<Decimal> transport_coefficient = Decimal::from_int(1);  // 1 for an empty value
  Reading<Decimal> transport_price = Decimal();
  Reading<Decimal> mechanism_rate = Decimal();  // read only when machinery items have a line total
  Reading<Decimal> vat_rate = Decimal();        // read only when the subtotal is not zero
};

// The normalised record of one item.
struct ItemRecord {
  std::size_t position;  // 1-based
  std::string code;
  Decimal quantity;
  Decimal unit_price;
  bool mechanism;
  Decimal line_total;
};

// The normalised record of one expense.
struct ExpenseRecord {
  std::size_t position;  // 1-based
  std::string description;
  Decimal amount;  // rounded to cents
};

// The eight amounts of a work record, each in cents.
struct Summary {
  Decimal service_base;
  Decimal expense_total;
  Decimal mechanism_amount;
  Decimal work_coefficient_amount;
  Decimal transport_amount;
  Decimal subtotal;
  Decimal vat_amount;
  Decimal total;
};

struct CalculatedDocument {
  std::vector<ItemRecord> items;
  std::vector<ExpenseRecord> expenses;
  Summary summary;
};

// Computes a work record. Throws korvo::Error with the Latvian message of the
// first failure in the calculation's order, or ArithmeticError; nothing
// partial is returned.
CalculatedDocument calculate_document(const DocumentInput& input);
// The same into `document`, whose vectors keep their room; on a failure
// `document` holds a part of the records.
void calculate_document(const DocumentInput& input, CalculatedDocument& document);

// The summary alone; fails as calculate_document.
Summary calculate_work(const DocumentInput& input);

}  // namespace korvo::core
