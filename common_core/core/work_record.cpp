// The rates of a record, and which expenses are stored.
#include "common_core/core/work_record.hpp"

#include "common_core/core/number_readers.hpp"

namespace korvo::core {

// Fills both forms from the same doubles, so the calculated and stored rates agree.
void set_rates(WorkRecord& record, const Rates& rates) {
  record.vat_rate = decimal_from_double(rates.vat_rate);
  record.mechanism_rate = decimal_from_double(rates.mechanism_rate);
  record.stored_vat_rate = rates.vat_rate;
  record.stored_mechanism_rate = rates.mechanism_rate;
}

bool is_stored(const WorkExpense& expense) {
  const auto* description = std::get_if<std::string>(&expense.stored_description);
  const auto* amount = std::get_if<double>(&expense.stored_amount);
  // Only an empty text together with a double zero is left out; a null description or a null
  // amount keeps the expense.
  return !(description && description->empty() && amount && *amount == 0.0);
}

}  // namespace korvo::core
