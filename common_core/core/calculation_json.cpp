// Reading a record's calculation values from JSON values and writing its results.
#include "common_core/core/calculation_json.hpp"

#include "common_core/core/json_values.hpp"
#include "common_core/core/number_readers.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"
#include "common_core/core/work_refusals.hpp"

namespace korvo::core {
namespace {

// Static storage lets member return a reference to it and read_item hold a pointer to it without
// either dangling.
const json::Json kAbsent;  // null: what a missing member reads as

// Returns a reference into `object`, not a copy, so `object` must outlive the result. A missing
// key and a key holding null look the same to the caller; code that must tell them apart has to
// use find itself, as read_item does for "code".
const json::Json& member(const json::Json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? kAbsent : *found;
}

// Builds the entry list without throwing on a wrong shape. A value that is_truthy rejects gives an
// empty list; any other value that is not an array gives one entry marked malformed, which the
// calculation then refuses at position 1.
template <class Entry, class Read>
std::vector<Entry> entries_of(const json::Json& value, Read read) {
  std::vector<Entry> entries;
  if (!is_truthy(value)) return entries;
  if (!value.is_array()) {
    entries.push_back(Entry{});
    entries.back().well_formed = false;
    return entries;
  }
  entries.reserve(value.size());
  std::size_t position = 0;
  // Positions start at 1, matching the count calculate keeps, so a reading's error and a shape
  // refusal name the same entry.
  for (const auto& entry : value) entries.push_back(read(entry, ++position));
  return entries;
}

}  // namespace

// Reads an item from an object or from an array of exactly four values in the order code,
// quantity, unit price, mechanism. A bad number is kept inside its reading, to surface when
// calculate asks for it.
WorkItem read_item(const json::Json& entry, std::size_t position) {
  WorkItem item;
  // Null means no code was given at all. The other three start at kAbsent instead, because for
  // them a missing member and a null one are treated alike.
  const json::Json* code = nullptr;
  const json::Json* quantity = &kAbsent;
  const json::Json* unit_price = &kAbsent;
  const json::Json* mechanism = &kAbsent;
  if (entry.is_object()) {
    auto found = entry.find("code");
    if (found != entry.end()) code = &*found;
    quantity = &member(entry, "quantity");
    unit_price = &member(entry, "unit_price");
    mechanism = &member(entry, "mechanism");
  } else if (entry.is_array() && entry.size() == 4) {
    code = &entry[0];
    quantity = &entry[1];
    unit_price = &entry[2];
    mechanism = &entry[3];
  } else {
    // The remaining fields keep their defaults; calculate tests well_formed before it touches any
    // of them.
    item.well_formed = false;
    return item;
  }
  std::string index = std::to_string(position);
  // The label carries the position, so the third item's quantity is reported as the quantity word
  // followed by " 3".
  item.quantity =
      Reading<Decimal>::of([&] { return dec(*quantity, std::string(ITEM_QUANTITY_WORD.word) + " " + index); },
                           entry_field("items", position, ITEM_QUANTITY_WORD.field));
  item.unit_price =
      Reading<Decimal>::of([&] { return dec(*unit_price, std::string(ITEM_PRICE_WORD.word) + " " + index); },
                           entry_field("items", position, ITEM_PRICE_WORD.field));
  item.code = code ? text::strip(value_text(*code)) : std::string();
  // Only an absent code or a string that is blank after stripping counts as missing: "  " is
  // refused, while a non-string value passes whatever its text is.
  item.code_missing = !code || (code->is_string() && item.code.empty());
  item.mechanism = is_truthy(*mechanism);
  return item;
}

// Works like read_item, with arrays of exactly two values. A missing description is not refused;
// it becomes an empty string.
WorkExpense read_expense(const json::Json& entry, std::size_t position) {
  WorkExpense expense;
  const json::Json* description = nullptr;
  const json::Json* amount = &kAbsent;
  if (entry.is_object()) {
    auto found = entry.find("description");
    if (found != entry.end()) description = &*found;
    amount = &member(entry, "amount");
  } else if (entry.is_array() && entry.size() == 2) {
    description = &entry[0];
    amount = &entry[1];
  } else {
    expense.well_formed = false;
    return expense;
  }
  expense.amount =
      Reading<Decimal>::of([&] { return dec(*amount); }, entry_field("expenses", position, EXPENSE_AMOUNT_WORD.field));
  expense.description = description ? text::strip(value_text(*description)) : std::string();
  return expense;
}

// A coefficient that is_truthy rejects becomes 1, the neutral value: calculate then adds no work
// surcharge and leaves the transport price unmultiplied.
Reading<Decimal> read_coefficient(const json::Json& value) {
  if (!is_truthy(value)) return Decimal::from_int(1);
  return read_parameter(value);
}

// There is no default here, and a failure waits in the reading. An unreadable VAT rate therefore
// does no harm while the subtotal is zero, since calculate never asks for it.
Reading<Decimal> read_parameter(const json::Json& value) {
  return Reading<Decimal>::of([&] { return dec(value); });
}

std::vector<WorkItem> read_items(const json::Json& items) { return entries_of<WorkItem>(items, read_item); }

std::vector<WorkExpense> read_expenses(const json::Json& expenses) {
  return entries_of<WorkExpense>(expenses, read_expense);
}

// The order of these reads does not decide which bad number is reported first; calculate's order
// of get calls does.
WorkRecord read_calculation_values(const json::Json& items, const json::Json& expenses,
                                   const json::Json& work_coefficient, const json::Json& transport_coefficient,
                                   const json::Json& transport_price, const json::Json& mechanism_rate,
                                   const json::Json& vat_rate) {
  WorkRecord record;
  record.items = read_items(items);
  record.expenses = read_expenses(expenses);
  record.work_coefficient = read_coefficient(work_coefficient);
  record.transport_coefficient = read_coefficient(transport_coefficient);
  record.transport_price = read_parameter(transport_price);
  record.mechanism_rate = read_parameter(mechanism_rate);
  record.vat_rate = read_parameter(vat_rate);
  return record;
}

// The order of the appends is the order of the members. Appending checks for no duplicates, so a
// new key must be distinct, and the reserved count should grow with it.
json::Json summary_json(const Summary& summary) {
  json::Json object = json::Json::object();
  auto& members = object.get_ref<json::Json::object_t&>();
  members.reserve(8);
  members.emplace_back("service_base", fnum(summary.service_base));
  members.emplace_back("expense_total", fnum(summary.expense_total));
  members.emplace_back("mechanism_amount", fnum(summary.mechanism_amount));
  members.emplace_back("work_coefficient_amount", fnum(summary.work_coefficient_amount));
  members.emplace_back("transport_amount", fnum(summary.transport_amount));
  members.emplace_back("subtotal", fnum(summary.subtotal));
  members.emplace_back("vat_amount", fnum(summary.vat_amount));
  members.emplace_back("total", fnum(summary.total));
  return object;
}

// The records are objects of fixed members: each is appended in its order
// into room made for all, which skips the lookup of `operator[]` (the keys
// are distinct) and the copying of a growing object.
json::Json item_records_json(const WorkRecord& record) {
  json::Json list = json::Json::array();
  list.get_ref<json::Json::array_t&>().reserve(record.items.size());
  std::int64_t position = 0;
  for (const WorkItem& item : record.items) {
    json::Json entry = json::Json::object();
    auto& members = entry.get_ref<json::Json::object_t&>();
    members.reserve(6);
    members.emplace_back("position", ++position);
    members.emplace_back("code", item.code);
    // get needs a good reading, so call this on a record that price has completed; line_total is
    // also filled in only there.
    members.emplace_back("quantity", fnum(item.quantity.get()));
    members.emplace_back("unit_price", fnum(item.unit_price.get()));
    members.emplace_back("mechanism", item.mechanism);
    members.emplace_back("line_total", fnum(item.line_total));
    list.push_back(std::move(entry));
  }
  return list;
}

// Writes the rounded cents that price stored, not the amount as it was given, so it too needs a
// priced record.
json::Json expense_records_json(const WorkRecord& record) {
  json::Json list = json::Json::array();
  list.get_ref<json::Json::array_t&>().reserve(record.expenses.size());
  std::int64_t position = 0;
  for (const WorkExpense& expense : record.expenses) {
    json::Json entry = json::Json::object();
    auto& members = entry.get_ref<json::Json::object_t&>();
    members.reserve(3);
    members.emplace_back("position", ++position);
    members.emplace_back("description", expense.description);
    members.emplace_back("amount", fnum(expense.cents));
    list.push_back(std::move(entry));
  }
  return list;
}

DocumentCalculation calculate_document(const json::Json& items, const json::Json& expenses,
                                       const json::Json& work_coefficient, const json::Json& transport_coefficient,
                                       const json::Json& transport_price, const json::Json& mechanism_rate,
                                       const json::Json& vat_rate) {
  WorkRecord record = read_calculation_values(items, expenses, work_coefficient, transport_coefficient, transport_price,
                                              mechanism_rate, vat_rate);
  // Must come before the writers below, which use the line totals, cents and summary it stores. If
  // it throws, the partly priced record is local and is dropped.
  price(record);
  return DocumentCalculation{item_records_json(record), expense_records_json(record), summary_json(record.summary)};
}

json::Json calculate_work(const json::Json& items, const json::Json& expenses, const json::Json& work_coefficient,
                          const json::Json& transport_coefficient, const json::Json& transport_price,
                          const json::Json& mechanism_rate, const json::Json& vat_rate) {
  // The inner call picks the WorkRecord overload, so this does not recurse. It refuses the same
  // input as calculate_document but stores no line totals or cents.
  return summary_json(calculate_work(read_calculation_values(items, expenses, work_coefficient, transport_coefficient,
                                                             transport_price, mechanism_rate, vat_rate)));
}

}  // namespace korvo::core
