// The document calculation: items and expenses in either input form, the
// surcharges, transport and VAT, each rounded to cents where it is made.
#include "common_core/core/calculation.hpp"

#include "common_core/core/error.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"

#include <vector>

namespace korvo::core {
namespace {

const json::Json kAbsent;  // null: what a missing member reads as

const Decimal& hundred() {
  static const Decimal value = Decimal::from_int(100);
  return value;
}

const Decimal& one() {
  static const Decimal value = Decimal::from_int(1);
  return value;
}

const Decimal& zero_cents() {
  static const Decimal value = *Decimal::parse("0.00");
  return value;
}

const json::Json& member(const json::Json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? kAbsent : *found;
}

[[noreturn]] void fail_item_shape(std::size_t position) {
  throw Error("Darba ierakstam #" + std::to_string(position) + " jābūt [code, quantity, unit_price, mechanism].");
}

[[noreturn]] void fail_expense_shape(std::size_t position) {
  throw Error("Citu izdevumu ierakstam #" + std::to_string(position) + " jābūt [description, amount].");
}

// The entries of an items or expenses argument. An empty value is no
// entries; a value that is neither empty nor an array is refused as a
// malformed first entry.
std::vector<const json::Json*> entries_of(const json::Json& value, void (*fail_shape)(std::size_t)) {
  std::vector<const json::Json*> entries;
  if (!is_truthy(value)) return entries;
  if (!value.is_array()) fail_shape(1);
  entries.reserve(value.size());
  for (const auto& entry : value) entries.push_back(&entry);
  return entries;
}

// A coefficient: 1 when the value is empty, otherwise the parsed value.
Decimal coefficient(const json::Json& value) { return is_truthy(value) ? dec(value) : one(); }

json::Json summary_of(const Decimal& service_base, const Decimal& expense_total, const Decimal& mechanism_amount,
                      const Decimal& work_coefficient_amount, const Decimal& transport_amount,
                      const Decimal& subtotal, const Decimal& vat_amount, const Decimal& total) {
  json::Json summary = json::Json::object();
  summary.get_ref<json::Json::object_t&>().reserve(8);
  summary["service_base"] = fnum(service_base);
  summary["expense_total"] = fnum(expense_total);
  summary["mechanism_amount"] = fnum(mechanism_amount);
  summary["work_coefficient_amount"] = fnum(work_coefficient_amount);
  summary["transport_amount"] = fnum(transport_amount);
  summary["subtotal"] = fnum(subtotal);
  summary["vat_amount"] = fnum(vat_amount);
  summary["total"] = fnum(total);
  return summary;
}

// The calculation; returns the summary. The item and expense records are
// written only where `item_records` and `expense_records` are given, since
// the summary alone needs none of them. Fails as `calculate_document`.
json::Json calculate(const json::Json& items, const json::Json& expenses, const json::Json& work_coefficient,
                     const json::Json& transport_coefficient, const json::Json& transport_price,
                     const json::Json& mechanism_rate, const json::Json& vat_rate, json::Json* item_records,
                     json::Json* expense_records) {
  Decimal service_base;
  Decimal mechanism_subject;
  std::size_t position = 0;
  for (const json::Json* entry : entries_of(items, fail_item_shape)) {
    ++position;
    const json::Json* code = &kAbsent;
    bool code_given = false;
    const json::Json* quantity_value = &kAbsent;
    const json::Json* price_value = &kAbsent;
    const json::Json* mechanism_value = &kAbsent;
    if (entry->is_object()) {
      auto found = entry->find("code");
      code_given = found != entry->end();
      if (code_given) code = &*found;
      quantity_value = &member(*entry, "quantity");
      price_value = &member(*entry, "unit_price");
      mechanism_value = &member(*entry, "mechanism");
    } else if (entry->is_array() && entry->size() == 4) {
      code = &(*entry)[0];
      code_given = true;
      quantity_value = &(*entry)[1];
      price_value = &(*entry)[2];
      mechanism_value = &(*entry)[3];
    } else {
      fail_item_shape(position);
    }

    std::string index = std::to_string(position);
    Decimal quantity = dec(*quantity_value, "daudzums " + index);
    Decimal unit_price = dec(*price_value, "cena " + index);
    std::string code_text = code_given ? text::strip(value_text(*code)) : std::string();
    if (!code_given || (code->is_string() && code_text.empty())) {
      throw Error("Darba ierakstam #" + index + " trūkst koda.");
    }
    bool mechanism = is_truthy(*mechanism_value);

    Decimal line_total = money_round(quantity * unit_price);
    service_base = service_base + line_total;
    if (mechanism) mechanism_subject = mechanism_subject + line_total;
    if (!item_records) continue;

    json::Json record = json::Json::object();
    record.get_ref<json::Json::object_t&>().reserve(6);
    record["position"] = static_cast<std::int64_t>(position);
    record["code"] = code_text;
    record["quantity"] = fnum(quantity);
    record["unit_price"] = fnum(unit_price);
    record["mechanism"] = mechanism;
    record["line_total"] = fnum(line_total);
    item_records->push_back(std::move(record));
  }

  Decimal expense_total;
  position = 0;
  for (const json::Json* entry : entries_of(expenses, fail_expense_shape)) {
    ++position;
    const json::Json* description = nullptr;
    const json::Json* amount_value = &kAbsent;
    if (entry->is_object()) {
      auto found = entry->find("description");
      if (found != entry->end()) description = &*found;
      amount_value = &member(*entry, "amount");
    } else if (entry->is_array() && entry->size() == 2) {
      description = &(*entry)[0];
      amount_value = &(*entry)[1];
    } else {
      fail_expense_shape(position);
    }

    Decimal amount = money_round(*amount_value);
    expense_total = expense_total + amount;
    if (!expense_records) continue;

    json::Json record = json::Json::object();
    record["position"] = static_cast<std::int64_t>(position);
    record["description"] = description ? text::strip(value_text(*description)) : std::string();
    record["amount"] = fnum(amount);
    expense_records->push_back(std::move(record));
  }

  // The rates are read only where they are needed, so an unused rate may be
  // anything.
  Decimal mechanism_amount = zero_cents();
  if (!mechanism_subject.is_zero()) {
    mechanism_amount = percent_up(mechanism_subject * dec(mechanism_rate) / hundred());
  }

  Decimal work_coefficient_amount = zero_cents();
  Decimal coef = coefficient(work_coefficient);
  if (coef > one()) work_coefficient_amount = percent_up((service_base + mechanism_amount) * (coef - one()));

  Decimal transport_coef = coefficient(transport_coefficient);
  Decimal transport_amount = money_round(transport_price);
  if (transport_coef != one()) transport_amount = percent_up(transport_amount * transport_coef);

  Decimal subtotal =
      money_round(service_base + expense_total + mechanism_amount + work_coefficient_amount + transport_amount);

  Decimal vat_amount = zero_cents();
  if (!subtotal.is_zero()) vat_amount = percent_up(subtotal * dec(vat_rate) / hundred());

  Decimal total = money_round(subtotal + vat_amount);

  return summary_of(service_base, expense_total, mechanism_amount, work_coefficient_amount, transport_amount,
                    subtotal, vat_amount, total);
}

}  // namespace

DocumentCalculation calculate_document(const json::Json& items, const json::Json& expenses,
                                       const json::Json& work_coefficient, const json::Json& transport_coefficient,
                                       const json::Json& transport_price, const json::Json& mechanism_rate,
                                       const json::Json& vat_rate) {
  DocumentCalculation result{json::Json::array(), json::Json::array(), json::Json::object()};
  result.summary = calculate(items, expenses, work_coefficient, transport_coefficient, transport_price,
                             mechanism_rate, vat_rate, &result.items, &result.expenses);
  return result;
}

json::Json calculate_work(const json::Json& items, const json::Json& expenses, const json::Json& work_coefficient,
                          const json::Json& transport_coefficient, const json::Json& transport_price,
                          const json::Json& mechanism_rate, const json::Json& vat_rate) {
  return calculate(items, expenses, work_coefficient, transport_coefficient, transport_price, mechanism_rate,
                   vat_rate, nullptr, nullptr);
}

}  // namespace korvo::core
