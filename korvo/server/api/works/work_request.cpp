// Reading and validating work-record requests.
#include "korvo/server/api/works/work_request.hpp"

#include <set>

#include "common_core/core/calculation_json.hpp"
#include "common_core/core/error.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/number_readers.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"

namespace korvo::api {
namespace {

// Counted in code points and not in bytes, so "ā", two bytes in UTF-8, uses one of the 80. Exactly
// 80 passes and 81 is refused.
constexpr std::size_t kMaxAddressLength = 80;

// The values that absent members read as. Static, since member_or hands
// out references.
const Json kAbsent;
const Json kZero(0);
const Json kOne(1);
const Json kEmptyText("");

// The member `key` of the request object, or nullptr when it is absent.
const Json* find_member(const Json& body, std::string_view key) {
  // Each read by key goes through here, so a body that is no object fails at its first member
  // read. stored_item and stored_expense test is_object beforehand and so never get this message
  // for a list entry.
  if (!body.is_object()) throw invalid_input("Pieprasījuma saturam jābūt JSON objektam.");
  auto found = body.find(key);
  // The pointer leads into `body` and is good only as long as `body` lives. A member sent as null
  // is found, not absent.
  return found == body.end() ? nullptr : &*found;
}

// The fallback replaces only a missing key: an explicit null is handed on as null. The result
// refers to `body` or to `fallback`, so a temporary passed as fallback would dangle.
const Json& member_or(const Json& body, std::string_view key, const Json& fallback) {
  const Json* value = find_member(body, key);
  return value ? *value : fallback;
}

// A member read as text: absent is "", anything but a text is refused.
std::string text_member(const Json& body, std::string_view key) {
  const Json* value = find_member(body, key);
  if (!value) return "";
  if (!value->is_string()) throw invalid_input("Laukam \"" + std::string(key) + "\" jābūt tekstam.");
  // Trimming here turns a text of blanks into "", which read_work_draft then treats as a missing
  // field.
  return text::strip(value->get_ref<const std::string&>());
}

// A list member: a value that is not set is no list at all.
const Json& list_member(const Json& body, std::string_view key) {
  const Json& value = member_or(body, key, kAbsent);
  // A set value that is not an array passes through unchanged, for the calculation to refuse.
  return core::is_truthy(value) ? value : kAbsent;
}

// Keeps the JSON type of the value, so the text "5" stays a text and the number 5 becomes a whole
// number. Throws for whatever StoredValue cannot hold; read_stored_value catches that into a
// Reading.
StoredValue stored_value(const Json& value, std::string_view what) {
  switch (value.type()) {
    case Json::value_t::null:
      return std::monostate();
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      // 9223372036854775807 still fits. One more leaves the switch, because the cast below could
      // not keep its value.
      if (number > static_cast<std::uint64_t>(INT64_MAX)) break;
      return static_cast<std::int64_t>(number);
    }
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return value.get<std::string>();
    default:
      break;
  }
  // The only number that gets this far is the oversized unsigned one; arrays and objects fall to
  // the message after it.
  if (value.is_number()) throw invalid_input(std::string(what) + ": skaitlis ir pārāk liels.");
  throw invalid_input(std::string(what) + ": jābūt tekstam vai skaitlim.");
}

// The lambda holds its arguments by reference, which works because the value is read during this
// call and only a failure is kept for later.
core::Reading<StoredValue> read_stored_value(const Json& value, std::string what) {
  return core::Reading<StoredValue>::of([&] { return stored_value(value, what); });
}

// The same deferral for numbers, with core::stored_number deciding what counts as one.
core::Reading<double> read_stored_number(const Json& value, std::string what) {
  return core::Reading<double>::of([&] { return core::stored_number(value, what); });
}

// "Darba ieraksta #2 daudzums": a field of an entry, for messages.
std::string field_label(const char* entry, std::size_t position, const char* field) {
  return std::string(entry) + " #" + std::to_string(position) + " " + field;
}

// Turns one entry into its stored form without throwing for a bad field: each field keeps its own
// failure, labelled with the one-based position.
StoredItem stored_item(const Json& item, std::size_t position) {
  StoredItem stored;
  if (!item.is_object()) {
    // The entry is marked and not dropped, so the stored list keeps one element per request entry,
    // in the same order.
    stored.is_object = false;
    return stored;
  }
  auto label = [&](const char* field) { return field_label("Darba ieraksta", position, field); };
  const Json& catalog_id = member_or(item, "catalog_id", kAbsent);
  stored.catalog_id = read_stored_value(catalog_id, label("kataloga ieraksts"));
  // Taken from the raw value, apart from the Reading above, so it is known even when that Reading
  // holds a failure.
  stored.names_catalog_entry = core::is_truthy(catalog_id);
  stored.code = read_stored_value(member_or(item, "code", kEmptyText), label("kods"));
  stored.name = read_stored_value(member_or(item, "name", kEmptyText), label("nosaukums"));
  stored.unit = read_stored_value(member_or(item, "unit", kEmptyText), label("mērvienība"));
  stored.quantity = read_stored_number(member_or(item, "quantity", kZero), label("daudzums"));
  stored.unit_price = read_stored_number(member_or(item, "unit_price", kZero), label("cena"));
  // A plain flag with no failure to hold: whatever is sent counts as set or not set, and absent is
  // false.
  stored.mechanism = core::is_truthy(member_or(item, "mechanism", kAbsent));
  return stored;
}

StoredExpense stored_expense(const Json& expense, std::size_t position) {
  StoredExpense stored;
  if (!expense.is_object()) {
    stored.is_object = false;
    return stored;
  }
  const Json& description = member_or(expense, "description", kEmptyText);
  // Unlike text_member, which throws at once, a description that is no text fails inside the
  // Reading and waits there until the record is stored.
  stored.description = core::Reading<std::string>::of([&] {
    if (!description.is_string()) {
      throw invalid_input("Citu izdevumu ieraksta #" + std::to_string(position) + " aprakstam jābūt tekstam.");
    }
    return text::strip(description.get_ref<const std::string&>());
  });
  stored.amount =
      read_stored_number(member_or(expense, "amount", kZero), field_label("Citu izdevumu ieraksta", position, "summa"));
  return stored;
}

// Shared loop for items and expenses. `make` gets the entry and its position counted from 1, so
// the first entry is "#1" in messages.
template <class Stored, class Make>
std::vector<Stored> stored_entries(const Json& list, Make make) {
  std::vector<Stored> entries;
  if (!list.is_array()) return entries;  // the calculation refuses it first
  entries.reserve(list.size());
  std::size_t position = 0;
  for (const auto& entry : list) entries.push_back(make(entry, ++position));
  return entries;
}

}  // namespace

std::vector<std::string> normalize_worker_names(const Json& workers) {
  std::vector<std::string> names;
  if (!core::is_truthy(workers)) return names;
  // Tested after the set check, so a missing list gives an empty result here; read_work_draft is
  // what insists on at least one name.
  if (!workers.is_array()) throw invalid_input("Darbinieku sarakstam jābūt masīvam.");
  std::set<std::string> seen;
  for (const auto& element : workers) {
    if (!core::is_truthy(element)) continue;
    // Spaces are collapsed before the empty and duplicate checks, so a name of blanks is dropped
    // and spacing alone does not make two names differ.
    std::string name = text::collapse_spaces(core::value_text(element));
    if (name.empty()) continue;
    // The set holds the folded form and the result the cleaned one: "A  b" followed by "a B" gives
    // just "A b".
    if (!seen.insert(text::casefold(name)).second) continue;
    names.push_back(std::move(name));
  }
  return names;
}

// The defaults (coefficients 1, transport price 0) must match those in read_work_draft, or the
// live totals would differ from those of the saved record.
core::DocumentInput read_calculation_input(const Json& body) {
  return core::read_document_input(
      list_member(body, "items"), list_member(body, "expenses"), member_or(body, "work_coefficient", kOne),
      member_or(body, "transport_coefficient", kOne), member_or(body, "transport_price", kZero), Json(), Json());
}

WorkDraft read_work_draft(const Json& body) {
  WorkDraft draft;
  draft.address = text_member(body, "address");
  std::string date = text_member(body, "date");
  // Throws for a value that is no array, so that error comes before an over-long address is
  // reported.
  draft.workers = normalize_worker_names(member_or(body, "workers", kAbsent));
  const Json& items = list_member(body, "items");
  const Json& expenses = list_member(body, "expenses");
  const Json& work_coefficient = member_or(body, "work_coefficient", kOne);
  const Json& transport_coefficient = member_or(body, "transport_coefficient", kOne);
  const Json& transport_price = member_or(body, "transport_price", kZero);

  // The length comes first, so an over-long address is reported even when
  // other fields are missing too.
  if (text::code_points(draft.address) > kMaxAddressLength) {
    throw invalid_input("Adrese nedrīkst pārsniegt 80 rakstzīmes.");
  }
  // Expenses are not required. Address and date are already trimmed and the names cleaned, so
  // blanks alone count as missing.
  if (draft.address.empty() || date.empty() || draft.workers.empty() || !core::is_truthy(items)) {
    throw invalid_input("Jānorāda adrese, datums, vismaz viens darbinieks un viens darbs.");
  }
  // Comes after the required check, so an empty date gets the general message and not one about
  // its form.
  draft.work_date = core::normalize_work_date(date);

  // Must run before stored_entries, which takes a list that is no array as empty; here it is
  // refused.
  draft.calculation = core::read_document_input(items, expenses, work_coefficient, transport_coefficient,
                                                transport_price, Json(), Json());
  draft.items = stored_entries<StoredItem>(items, stored_item);
  draft.expenses = stored_entries<StoredExpense>(expenses, stored_expense);
  // From here on bad values no longer stop the request: each failure rests in its Reading until
  // the record is stored.
  draft.notes = read_stored_value(member_or(body, "notes", kEmptyText), "Piezīmes");
  draft.work_coefficient = read_stored_number(work_coefficient, "Darba koeficients");
  draft.transport_coefficient = read_stored_number(transport_coefficient, "Transporta koeficients");
  draft.transport_price = read_stored_number(transport_price, "Transporta cena");
  return draft;
}

// One overload per alternative keeps the type: true stays a JSON boolean and does not become 1,
// and the unset state becomes null.
Json bound(const StoredValue& value) {
  struct ToJson {
    Json operator()(std::monostate) const { return nullptr; }
    Json operator()(bool flag) const { return flag; }
    Json operator()(std::int64_t number) const { return number; }
    Json operator()(double number) const { return number; }
    Json operator()(const std::string& text) const { return text; }
  };
  return std::visit(ToJson{}, value);
}

}  // namespace korvo::api
