// The document calculation: the items and expenses in their order, the
// surcharges, transport and VAT, each rounded to cents where it is made.
#include "common_core/core/calculation.hpp"

#include <utility>

#include "common_core/core/error.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/work_refusals.hpp"

namespace korvo::core {
namespace {

const Decimal& hundred() {
  static const Decimal value = Decimal::from_int(100);
  return value;
}

const Decimal& one() {
  static const Decimal value = Decimal::from_int(1);
  return value;
}

// Zero written with two decimals (0.00), so a surcharge that is skipped has the same form as one
// rounded to cents.
const Decimal& zero_cents() {
  static const Decimal value = Decimal::from_parts(false, 0, -2);
  return value;
}

// The calculation; line totals and expense cents are written into the
// record only where `results` is set, since the summary alone needs none.
Summary calculate(const WorkRecord& record, WorkRecord* results) {
  Decimal service_base;
  Decimal mechanism_subject;
  std::size_t position = 0;
  for (const WorkItem& item : record.items) {
    ++position;
    if (!item.well_formed) throw refusal(refusals::ITEM_SHAPE, position);
    const Decimal& quantity = item.quantity.get();
    const Decimal& unit_price = item.unit_price.get();
    if (item.code_missing) throw refusal(refusals::ITEM_CODE_MISSING, position);

    Decimal line_total = money_round(quantity * unit_price);
    service_base = service_base + line_total;
    if (item.mechanism) mechanism_subject = mechanism_subject + line_total;
    if (results) results->items[position - 1].line_total = std::move(line_total);
  }

  Decimal expense_total;
  position = 0;
  for (const WorkExpense& expense : record.expenses) {
    ++position;
    if (!expense.well_formed) throw refusal(refusals::EXPENSE_SHAPE, position);
    Decimal amount = money_round(expense.amount.get());
    expense_total = expense_total + amount;
    if (results) results->expenses[position - 1].cents = std::move(amount);
  }

  // The rates are read only where they are needed, so an unused rate may be
  // anything.
  Decimal mechanism_amount = zero_cents();
  if (!mechanism_subject.is_zero()) {
    mechanism_amount = percent_up(mechanism_subject * record.mechanism_rate.get() / hundred());
  }

  Decimal work_coefficient_amount = zero_cents();
  const Decimal& coefficient = record.work_coefficient.get();
  if (coefficient > one()) {
    work_coefficient_amount = percent_up((service_base + mechanism_amount) * (coefficient - one()));
  }

  const Decimal& transport_coefficient = record.transport_coefficient.get();
  Decimal transport_amount = money_round(record.transport_price.get());
  if (transport_coefficient != one()) transport_amount = percent_up(transport_amount * transport_coefficient);

  Decimal subtotal =
      money_round(service_base + expense_total + mechanism_amount + work_coefficient_amount + transport_amount);

  Decimal vat_amount = zero_cents();
  if (!subtotal.is_zero()) vat_amount = percent_up(subtotal * record.vat_rate.get() / hundred());

  Decimal total = money_round(subtotal + vat_amount);
  return Summary{service_base,     expense_total, mechanism_amount, work_coefficient_amount,
                 transport_amount, subtotal,      vat_amount,       total};
}

}  // namespace

void price(WorkRecord& record) { record.summary = calculate(record, &record); }

Summary calculate_work(const WorkRecord& record) { return calculate(record, nullptr); }

}  // namespace korvo::core
