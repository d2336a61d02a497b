// A work record: where the work was done, who was there, the priced service
// lines, the other expenses and the parameters of the calculation, as one
// typed value on its whole road: read from a request, a KV1 payload or the
// stored rows, checked, priced by the calculation and stored.
//
// Each value that is both computed with and stored is held as both rules
// read it, side by side: the calculation's amount (`dec`, an exact decimal)
// and the value the row stores (the storing rule: a double for a number,
// the sent value for a text). A failure of either rule is kept with its
// value until its own step: the calculation raises its failures in its own
// order, and the storing rule's only once the calculation has passed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common_core/core/decimal.hpp"
#include "common_core/core/error.hpp"
#include "common_core/core/reading.hpp"
#include "common_core/core/stored_value.hpp"

namespace korvo::core {

// One service line.
struct WorkItem {
  // The calculation's reading.
  bool well_formed = true;  // an object, or [code, quantity, unit_price, mechanism]
  Reading<Decimal> quantity = Decimal();
  Reading<Decimal> unit_price = Decimal();
  bool code_missing = false;  // absent, or a text that is empty once trimmed
  std::string code;           // the code's text, trimmed
  bool mechanism = false;

  // The row's values.
  StoredValue catalog_id;
  StoredValue stored_code;
  StoredValue name;
  StoredValue unit;
  StoredValue stored_quantity;
  StoredValue stored_unit_price;
  StoredValue stored_mechanism;      // 1 or 0
  bool names_catalog_entry = false;  // "catalog_id" is set: the entry's use count follows the item
  // The first of its values the storing rule refuses, in the row's column order.
  std::optional<Error> stored_failure;

  // Priced: the quantity times the unit price in cents.
  Decimal line_total;
};

// One other expense.
struct WorkExpense {
  // The calculation's reading.
  bool well_formed = true;  // an object, or [description, amount]
  Reading<Decimal> amount = Decimal();
  std::string description;  // the description's text, trimmed ("" when absent)

  // The row's values.
  StoredValue stored_description;
  StoredValue stored_amount;
  std::optional<Error> stored_failure;

  // Priced: the amount in cents.
  Decimal cents;
};

// The rates a record is priced with, as the works row stores them.
struct Rates {
  double vat_rate = 0;
  double mechanism_rate = 0;
  bool operator==(const Rates&) const = default;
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

struct WorkRecord {
  // The stored record's own values (a record read from a request has no id,
  // document ID, revision or times yet).
  std::optional<std::int64_t> id;
  StoredValue document_id;
  StoredValue revision;
  StoredValue created_at;
  StoredValue updated_at;
  StoredValue work_date;  // YYYY-MM-DD
  StoredValue address;
  StoredValue notes;
  std::vector<StoredValue> workers;  // cleaned names, at least one

  std::vector<WorkItem> items;
  std::vector<WorkExpense> expenses;

  // The parameters, as the calculation reads them (the coefficients are 1
  // for an empty value) ...
  Reading<Decimal> work_coefficient = Decimal::from_int(1);
  Reading<Decimal> transport_coefficient = Decimal::from_int(1);
  Reading<Decimal> transport_price = Decimal();
  // ... and as the row stores them.
  StoredValue stored_work_coefficient = 1.0;
  StoredValue stored_transport_coefficient = 1.0;
  StoredValue stored_transport_price = 0.0;
  // The first of the row's own values the storing rule refuses, in the
  // row's column order.
  std::optional<Error> stored_failure;

  // The rates: read only where the calculation needs them (the machinery
  // rate when machinery lines have a total, the VAT rate when the subtotal
  // is not zero).
  Reading<Decimal> mechanism_rate = Decimal();
  Reading<Decimal> vat_rate = Decimal();
  // As the row stores them: the rates a record was priced with.
  StoredValue stored_mechanism_rate;
  StoredValue stored_vat_rate;

  // Priced.
  Summary summary;
};

// Sets the rates `record` is priced with, as the calculation reads them and
// as the row stores them.
void set_rates(WorkRecord& record, const Rates& rates);

// Whether an expense is stored: its stored description is not empty or its
// stored amount not zero.
bool is_stored(const WorkExpense& expense);

}  // namespace korvo::core
