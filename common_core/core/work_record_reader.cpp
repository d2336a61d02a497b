// The work-record reader: one pass over the body, both rules side by side.
#include "common_core/core/work_record_reader.hpp"

#include <set>

#include "common_core/core/calculation_json.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/number_readers.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"
#include "common_core/core/work_refusals.hpp"

namespace korvo::core {
namespace {

// Turns a JSON request body into a WorkRecord, reading the values it computes with and the values
// it stores side by side. For a record to be saved, wrong types, address length, required members
// and the date are checked in that order and throw at once. Values the storing rule refuses do not
// throw: the first such failure is kept in the entry, or in the record for its own members, so the
// rest is still read. Live totals take a shorter path that uses the same defaults but checks
// neither address, date nor workers.
constexpr std::size_t kMaxAddressLength = 80;

// The values that absent members read as. Static, since member_or hands
// out references.
const json::Json kAbsent;
const json::Json kZero(0);
const json::Json kOne(1);
const json::Json kEmptyText("");

// Returns a reference into `body` or the fallback itself, so both must outlive the result. A
// literal such as 0 passed as the fallback would become a temporary that is gone once the
// statement ends.
const json::Json& member_or(const json::Json& body, std::string_view key, const json::Json& fallback) {
  const json::Json* value = object_member(body, key);
  return value ? *value : fallback;
}

// A member read as text: absent is "", anything but a text is refused.
std::string text_member(const json::Json& body, std::string_view key) {
  const json::Json* value = object_member(body, key);
  if (!value) return "";
  if (!value->is_string()) throw text_member_refusal(key);
  // Stripping here makes an address of nothing but spaces empty, so read_work_record counts it as
  // missing.
  return text::strip(value->get_ref<const std::string&>());
}

// A list member: a value that is not set is no list at all.
const json::Json& list_member(const json::Json& body, std::string_view key) {
  const json::Json& value = member_or(body, key, kAbsent);
  // kAbsent is a JSON null, which request_entries turns into an empty list because it is no array.
  return is_truthy(value) ? value : kAbsent;
}

// The storing rule of a TEXT or INTEGER column: the value as it was sent
// (arrays and objects refused).
StoredValue sent_value(const json::Json& value, const std::string& label) {
  // The column keeps the JSON type: 5 is stored as an integer, 5.0 as a double and "5" as text.
  switch (value.type()) {
    case json::Json::value_t::null:
      return std::monostate();
    case json::Json::value_t::boolean:
      return value.get<bool>();
    case json::Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case json::Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      // A stored integer is signed 64-bit. 9223372036854775807 still fits; 9223372036854775808
      // leaves the switch and, being a number, gets the "too large" text below instead of the
      // wrong-type one.
      if (number > static_cast<std::uint64_t>(INT64_MAX)) break;
      return static_cast<std::int64_t>(number);
    }
    case json::Json::value_t::number_float:
      return value.get<double>();
    case json::Json::value_t::string:
      return value.get<std::string>();
    default:
      break;
  }
  if (value.is_number()) throw invalid_input(label + ": skaitlis ir pārāk liels.");
  throw invalid_input(label + ": jābūt tekstam vai skaitlim.");
}

// Stores the storing rule's reading of `value` in `into`; a failure is
// kept in `failure` when it is the first there.
class StoredValues {
 public:
  // Holds a reference to the owner's failure slot, so the item, expense or record must stay in
  // place while this object is used.
  explicit StoredValues(std::optional<Error>& failure) : failure_(failure) {}

  template <class Read>
  void read(StoredValue& into, Read read_value, const std::string& field) {
    try {
      // When the reading throws, the assignment does not happen and `into` keeps its earlier
      // value.
      into = read_value();
    } catch (const Error& error) {
      // Later failures are dropped, so the order of the calls decides which field is reported.
      if (!failure_) failure_ = error.about(field);
    }
  }
  void sent(StoredValue& into, const json::Json& value, const std::string& label, const std::string& field) {
    read(
        into, [&] { return sent_value(value, label); }, field);
  }
  void number(StoredValue& into, const json::Json& value, const std::string& label, const std::string& field) {
    read(
        into, [&] { return StoredValue(stored_number(value, label)); }, field);
  }

 private:
  std::optional<Error>& failure_;
};

WorkItem read_request_item(const json::Json& entry, std::size_t position) {
  // The calculation's reading comes first and is made for positional entries too. The storing rule
  // below adds its own values and its own failure to the same item.
  WorkItem item = read_item(entry, position);
  if (!entry.is_object()) {
    item.stored_failure = refusal(refusals::ITEM_NOT_OBJECT, position);  // only objects are stored
    return item;
  }
  StoredValues stored(item.stored_failure);
  // Keeps label and field path in step. For position 2 and the code, a failure is labelled "Darba
  // ieraksta #2 kods" and points at "items.2.code".
  auto sent = [&](StoredValue& into, const char* key, const StoredWord& word, const json::Json& fallback) {
    stored.sent(into, member_or(entry, key, fallback), item_value_label(position, word.word),
                entry_field("items", position, word.field));
  };
  const json::Json& catalog_id = member_or(entry, "catalog_id", kAbsent);
  sent(item.catalog_id, "catalog_id", ITEM_CATALOG_ID_WORD, kAbsent);
  // Judged on the value as sent, so the flag does not depend on whether the storing rule accepted
  // it.
  item.names_catalog_entry = is_truthy(catalog_id);
  sent(item.stored_code, "code", ITEM_CODE_WORD, kEmptyText);
  sent(item.name, "name", ITEM_NAME_WORD, kEmptyText);
  sent(item.unit, "unit", ITEM_UNIT_WORD, kEmptyText);
  // Quantity and price are read again under the storing rule. They come after the texts, so an
  // item with both a bad name and a bad quantity reports the name.
  for (auto [into, key, word] : {std::tuple{&item.stored_quantity, "quantity", ITEM_QUANTITY_WORD},
                                 std::tuple{&item.stored_unit_price, "unit_price", ITEM_PRICE_WORD}}) {
    stored.number(*into, member_or(entry, key, kZero), item_value_label(position, word.word),
                  entry_field("items", position, word.field));
  }
  // Taken from the calculation's reading, not from the raw member, so the stored 1 or 0 agrees
  // with what was computed.
  item.stored_mechanism = std::int64_t{item.mechanism ? 1 : 0};
  return item;
}

WorkExpense read_request_expense(const json::Json& entry, std::size_t position) {
  WorkExpense expense = read_expense(entry, position);
  if (!entry.is_object()) {
    expense.stored_failure = refusal(refusals::EXPENSE_NOT_OBJECT, position);
    return expense;
  }
  StoredValues stored(expense.stored_failure);
  const json::Json& description = member_or(entry, "description", kEmptyText);
  stored.read(
      expense.stored_description,
      [&]() -> StoredValue {
        // Stricter than an item's name: a number or a boolean is refused here, while sent_value
        // would store it.
        if (!description.is_string()) throw refusal(refusals::EXPENSE_DESCRIPTION_NOT_TEXT, position);
        return text::strip(description.get_ref<const std::string&>());
      },
      entry_field("expenses", position, "description"));
  stored.number(expense.stored_amount, member_or(entry, "amount", kZero),
                expense_value_label(position, EXPENSE_AMOUNT_WORD.word),
                entry_field("expenses", position, EXPENSE_AMOUNT_WORD.field));
  return expense;
}

template <class Entry, class Read>
std::vector<Entry> request_entries(const json::Json& list, Read read) {
  // An absent list arrives as null and gives no entries. A set value that is no array must be
  // handled by the caller first, or it would vanish silently.
  if (!list.is_array()) return {};
  std::vector<Entry> entries;
  entries.reserve(list.size());
  std::size_t position = 0;
  // Positions are 1-based because they appear in messages and field paths: the third item is "#3"
  // and "items.3.quantity".
  for (const auto& entry : list) entries.push_back(read(entry, ++position));
  return entries;
}

}  // namespace

std::vector<std::string> normalize_worker_names(const json::Json& workers) {
  std::vector<std::string> names;
  if (!is_truthy(workers)) return names;
  if (!workers.is_array()) throw refusal(refusals::WORKERS_NOT_A_LIST);
  std::set<std::string> seen;
  for (const auto& element : workers) {
    // Unset elements are skipped before value_text, so they never become a name of their own.
    if (!is_truthy(element)) continue;
    std::string name = text::collapse_spaces(value_text(element));
    if (name.empty()) continue;
    // The set holds the case-folded form while the result keeps the first spelling: ["AB  C", "ab
    // c", " "] gives just "AB C".
    if (!seen.insert(text::casefold(name)).second) continue;
    names.push_back(std::move(name));
  }
  return names;
}

WorkRecord read_calculation_request(const json::Json& body) {
  // The two null values at the end are the rates, which the caller fills in.
  return read_calculation_values(list_member(body, "items"), list_member(body, "expenses"),
                                 member_or(body, "work_coefficient", kOne),
                                 member_or(body, "transport_coefficient", kOne),
                                 member_or(body, "transport_price", kZero), json::Json(), json::Json());
}

WorkRecord read_work_record(const json::Json& body) {
  // All members are read before any is judged, so a wrong type in the date is reported ahead of an
  // over-long address.
  std::string address = text_member(body, "address");
  std::string date = text_member(body, "date");
  std::vector<std::string> workers = normalize_worker_names(member_or(body, "workers", kAbsent));
  const json::Json& items = list_member(body, "items");
  const json::Json& expenses = list_member(body, "expenses");
  const json::Json& work_coefficient = member_or(body, "work_coefficient", kOne);
  const json::Json& transport_coefficient = member_or(body, "transport_coefficient", kOne);
  const json::Json& transport_price = member_or(body, "transport_price", kZero);

  // The length comes first, so an over-long address is reported even when
  // other fields are missing too.
  if (text::code_points(address) > kMaxAddressLength) throw refusal(refusals::ADDRESS_TOO_LONG);
  // The address length above counts code points, not bytes: 80 letters "ā" take 160 bytes in UTF-8
  // and still pass. Items need only be set here; their shape is looked at further down.
  if (address.empty() || date.empty() || workers.empty() || !is_truthy(items)) {
    throw invalid_input("Jānorāda adrese, datums, vismaz viens darbinieks un viens darbs.");
  }

  WorkRecord record;
  try {
    // Rethrown with the request member's name, so the page can show the message at the date field.
    record.work_date = normalize_work_date(date);
  } catch (const Error& error) {
    throw error.about("date");
  }
  record.address = std::move(address);
  for (std::string& name : workers) record.workers.emplace_back(std::move(name));

  if (!items.is_array()) {
    record.items = read_items(items);  // one malformed entry, which the calculation refuses
  } else {
    record.items = request_entries<WorkItem>(items, read_request_item);
  }
  // Expenses are optional. An unset value takes the second branch and gives an empty list; a set
  // value that is no array goes to read_expenses, so it is not mistaken for having none.
  record.expenses = is_truthy(expenses) && !expenses.is_array()
                        ? read_expenses(expenses)
                        : request_entries<WorkExpense>(expenses, read_request_expense);
  record.work_coefficient = read_coefficient(work_coefficient);
  record.transport_coefficient = read_coefficient(transport_coefficient);
  record.transport_price = read_parameter(transport_price);

  // Covers the record's own members alone, as each entry has its own failure slot. Notes are read
  // first, so bad notes hide a bad transport price here.
  StoredValues stored(record.stored_failure);
  stored.sent(record.notes, member_or(body, "notes", kEmptyText), std::string(NOTES_WORD.word),
              std::string(NOTES_WORD.field));
  for (auto [into, value, word] :
       {std::tuple{&record.stored_work_coefficient, &work_coefficient, WORK_COEFFICIENT_WORD},
        std::tuple{&record.stored_transport_coefficient, &transport_coefficient, TRANSPORT_COEFFICIENT_WORD},
        std::tuple{&record.stored_transport_price, &transport_price, TRANSPORT_PRICE_WORD}}) {
    stored.number(*into, *value, std::string(word.word), std::string(word.field));
  }
  return record;
}

}  // namespace korvo::core
