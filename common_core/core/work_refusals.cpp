// The texts of a work record's refusals, and their table.
#include "common_core/core/work_refusals.hpp"

#include "common_core/core/number_readers.hpp"
#include "common_core/core/numbers.hpp"

namespace korvo::core {
namespace {

using namespace refusals;

// Builds the errors for refused values and a table of the same texts with placeholders, so that a
// page can match a message to its field. Both come from the same text functions: the entry number
// is passed as text, and either "2" or "{n}" goes through the same code. A real refusal joins
// list, position and part into one path, while a table row keeps list and part separate. The table
// is built on first use and shared from then on.
struct Entry {
  std::string_view list;  // "items", "expenses", or empty for the record's own member
  std::string_view field;
};

// Where a refusal points: the record's own member, or a part of an entry.
Entry entry_of(Id id) {
  // Lists every Id and has no default, so a compiler that warns about unhandled enum values points
  // out a new one. The switch in text_of needs the same addition.
  switch (id) {
    case ADDRESS_TOO_LONG:
      // The empty list name marks a member of the record itself; refusal then leaves the position
      // out of the path.
      return {{}, "address"};
    case ITEM_SHAPE:
    case ITEM_NOT_OBJECT:
      return {"items", "shape"};
    case ITEM_CODE_MISSING:
      return {"items", "code"};
    case EXPENSE_SHAPE:
    case EXPENSE_NOT_OBJECT:
      return {"expenses", "shape"};
    case EXPENSE_DESCRIPTION_NOT_TEXT:
      return {"expenses", "description"};
    case WORKERS_NOT_A_LIST:
      return {{}, "workers"};
    case BASE_REVISION_NOT_WHOLE:
      return {{}, "base_revision"};
  }
  return {};
}

// The text of refusal `id`, with `n` for the entry's number.
std::string text_of(Id id, std::string_view n) {
  std::string number(n);
  switch (id) {
    case ADDRESS_TOO_LONG:
      // The 80 is written out here and has to change together with kMaxAddressLength in the
      // work-record reader.
      return "Adrese nedrīkst pārsniegt 80 rakstzīmes.";
    case ITEM_SHAPE:
      return "Darba ierakstam #" + number + " jābūt [code, quantity, unit_price, mechanism].";
    case ITEM_NOT_OBJECT:
      return "Darba ierakstam #" + number + " jābūt objektam.";
    case ITEM_CODE_MISSING:
      return "Darba ierakstam #" + number + " trūkst koda.";
    case EXPENSE_SHAPE:
      return "Citu izdevumu ierakstam #" + number + " jābūt [description, amount].";
    case EXPENSE_NOT_OBJECT:
      return "Citu izdevumu ierakstam #" + number + " jābūt objektam.";
    case EXPENSE_DESCRIPTION_NOT_TEXT:
      return "Citu izdevumu ieraksta #" + number + " aprakstam jābūt tekstam.";
    case WORKERS_NOT_A_LIST:
      return "Darbinieku sarakstam jābūt masīvam.";
    case BASE_REVISION_NOT_WHOLE:
      return "\"base_revision\" jābūt veselam skaitlim.";
  }
  return {};
}

// Takes the revision as text, so the table can pass "{n}" where revision_conflict passes a number
// such as 7.
std::string revision_conflict_text(std::string_view current) {
  return "Šo ierakstu kopš atvēršanas ir mainījis kāds cits (tagad revīzija " + std::string(current) +
         "). Pārlādē to, lai redzētu jaunāko versiju.";
}

std::string entry_label(std::string_view entry, std::string_view n, std::string_view word) {
  return std::string(entry) + " #" + std::string(n) + " " + std::string(word);
}

}  // namespace

Error refusal(Id id, std::size_t position) {
  Entry entry = entry_of(id);
  // ITEM_CODE_MISSING at position 2 gives "items.2.code"; WORKERS_NOT_A_LIST gives plain "workers"
  // whatever the position.
  std::string field = entry.list.empty() ? std::string(entry.field) : entry_field(entry.list, position, entry.field);
  return invalid_input(text_of(id, std::to_string(position)), std::move(field));
}

Error revision_conflict(std::int64_t current) {
  // Has the kind conflict instead of invalid input, which lets a caller tell an outdated revision
  // from a malformed value.
  return Error(revision_conflict_text(std::to_string(current)), ErrorKind::conflict, "base_revision");
}

Error text_member_refusal(std::string_view key) {
  return invalid_input("Laukam \"" + std::string(key) + "\" jābūt tekstam.", std::string(key));
}

std::string entry_field(std::string_view list, std::size_t position, std::string_view part) {
  return std::string(list) + "." + std::to_string(position) + "." + std::string(part);
}

std::string item_value_label(std::size_t position, std::string_view word) {
  return entry_label("Darba ieraksta", std::to_string(position), word);
}

std::string expense_value_label(std::size_t position, std::string_view word) {
  return entry_label("Citu izdevumu ieraksta", std::to_string(position), word);
}

const std::vector<RefusalText>& work_record_refusals() {
  // A function-local static is initialised once even when several threads arrive together, and the
  // returned reference stays valid until the program ends.
  static const std::vector<RefusalText> table = [] {
    std::vector<RefusalText> rows;
    auto own = [&](std::string text, std::string_view field) {
      rows.push_back({std::move(text), std::string(field), {}});
    };
    auto entry = [&](std::string text, std::string_view list, std::string_view part) {
      rows.push_back({std::move(text), std::string(list), std::string(part)});
    };
    // These texts carry no number, so the empty one passed for it never shows.
    own(text_of(ADDRESS_TOO_LONG, ""), "address");
    // Taken from a real refusal's message, so the row cannot drift from what is thrown.
    own(text_member_refusal("address").what(), "address");
    own(text_member_refusal("date").what(), "date");
    own(MISSING_WORK_DATE, "date");
    own(BAD_WORK_DATE, "date");
    own(text_of(WORKERS_NOT_A_LIST, ""), "workers");
    own(text_of(BASE_REVISION_NOT_WHOLE, ""), "base_revision");
    // Here "{n}" is the record's revision now.
    own(revision_conflict_text("{n}"), "base_revision");
    // List and part come from entry_of, but the Ids are named by hand: a new kind of entry refusal
    // reaches the table only when it is added here.
    for (Id id : {ITEM_SHAPE, ITEM_NOT_OBJECT, ITEM_CODE_MISSING, EXPENSE_SHAPE, EXPENSE_NOT_OBJECT,
                  EXPENSE_DESCRIPTION_NOT_TEXT}) {
      Entry where = entry_of(id);
      entry(text_of(id, "{n}"), where.list, where.field);
    }
    for (const StoredWord& word : {ITEM_QUANTITY_WORD, ITEM_PRICE_WORD}) {
      // The number rule's text names the value as word and position, hence "daudzums {n}" without
      // the "#" of the storing rule's labels.
      entry(number_refusal_text(std::string(word.word) + " {n}"), "items", word.field);
    }
    // The storing rule's refusals begin with the value's name; the rest says why.
    for (const StoredWord& word :
         {NOTES_WORD, WORK_COEFFICIENT_WORD, TRANSPORT_COEFFICIENT_WORD, TRANSPORT_PRICE_WORD}) {
      // Must keep the label, colon and space that sent_value writes: "Piezīmes: jābūt tekstam vai
      // skaitlim." matches "Piezīmes: {detail}".
      own(std::string(word.word) + ": {detail}", word.field);
    }
    for (const StoredWord& word :
         {ITEM_CATALOG_ID_WORD, ITEM_CODE_WORD, ITEM_NAME_WORD, ITEM_UNIT_WORD, ITEM_QUANTITY_WORD, ITEM_PRICE_WORD}) {
      entry(entry_label("Darba ieraksta", "{n}", word.word) + ": {detail}", "items", word.field);
    }
    // The amount alone is listed, since a description that is no text has its own refusal above.
    entry(entry_label("Citu izdevumu ieraksta", "{n}", EXPENSE_AMOUNT_WORD.word) + ": {detail}", "expenses",
          EXPENSE_AMOUNT_WORD.field);
    return rows;
  }();
  return table;
}

}  // namespace korvo::core
