// The document calculation: the items and expenses in their order, the
// surcharges, transport and VAT, each rounded to cents where it is made.
#include "common_core/core/calculation.hpp"

#include <utility>

#include "common_core/core/error.hpp"
#include "common_core/core/numbers.hpp"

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

const Decimal& zero_cents() {
  static const Decimal value = Decimal::from_parts(false, 0, -2);
  return value;
}

[[noreturn]] void fail_item_shape(std::size_t position) {
  throw invalid_input("Darba ierakstam #" + std::to_string(position) +
                      " jābūt [code, quantity, unit_price, mechanism].");
}

[[noreturn]] void fail_expense_shape(std::size_t position) {
  throw invalid_input("Citu izdevumu ierakstam #" + std::to_string(position) + " jābūt [description, amount].");
}

// The calculation; the item and expense records are kept only where
// `records` is given, since the summary alone needs none of them.
Summary calculate(const DocumentInput& input, CalculatedDocument* records) {
  Decimal service_base;
  Decimal mechanism_subject;
  std::size_t position = 0;
  for (const ItemInput& item : input.items) {
    ++position;
    if (!item.well_formed) fail_item_shape(position);
    const Decimal& quantity = item.quantity.get();
    const Decimal& unit_price = item.unit_price.get();
    if (item.code_missing) throw invalid_input("Darba ierakstam #" + std::to_string(position) + " trūkst koda.");

    Decimal line_total = money_round(quantity * unit_price);
    service_base = service_base + line_total;
    if (item.mechanism) mechanism_subject = mechanism_subject + line_total;
    if (records) {
      records->items.push_back({position, item.code, quantity, unit_price, item.mechanism, std::move(line_total)});
    }
  }

  Decimal expense_total;
  position = 0;
  for (const ExpenseInput& expense : input.expenses) {
    ++position;
    if (!expense.well_formed) fail_expense_shape(position);
    Decimal amount = money_round(expense.amount.get());
    expense_total = expense_total + amount;
    if (records) records->expenses.push_back({position, expense.description, std::move(amount)});
  }

  // The rates are read only where they are needed, so an unused rate may be
  // anything.
  Decimal mechanism_amount = zero_cents();
  if (!mechanism_subject.is_zero()) {
    mechanism_amount = percent_up(mechanism_subject * input.mechanism_rate.get() / hundred());
  }

  Decimal work_coefficient_amount = zero_cents();
  const Decimal& coefficient = input.work_coefficient.get();
  if (coefficient > one()) {
    work_coefficient_amount = percent_up((service_base + mechanism_amount) * (coefficient - one()));
  }

  const Decimal& transport_coefficient = input.transport_coefficient.get();
  Decimal transport_amount = money_round(input.transport_price.get());
  if (transport_coefficient != one()) transport_amount = percent_up(transport_amount * transport_coefficient);

  Decimal subtotal =
      money_round(service_base + expense_total + mechanism_amount + work_coefficient_amount + transport_amount);

  Decimal vat_amount = zero_cents();
  if (!subtotal.is_zero()) vat_amount = percent_up(subtotal * input.vat_rate.get() / hundred());

  Decimal total = money_round(subtotal + vat_amount);
  return Summary{service_base,     expense_total, mechanism_amount, work_coefficient_amount,
                 transport_amount, subtotal,      vat_amount,       total};
}

}  // namespace

CalculatedDocument calculate_document(const DocumentInput& input) {
  CalculatedDocument document;
  calculate_document(input, document);
  return document;
}

void calculate_document(const DocumentInput& input, CalculatedDocument& document) {
  document.items.clear();
  document.expenses.clear();
  document.items.reserve(input.items.size());
  document.expenses.reserve(input.expenses.size());
  document.summary = calculate(input, &document);
}

Summary calculate_work(const DocumentInput& input) { return calculate(input, nullptr); }

}  // namespace korvo::core
