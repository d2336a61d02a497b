// The refusals of a work record's values that name the value they are
// about: each text is built here and only here, both when a record is
// refused and for the table a page reads to show a refusal at its field
// (work_record_refusals). A field is a path into the request: "address",
// "items.2.quantity" (the second item's quantity), "expenses.1.amount".
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common_core/core/error.hpp"

namespace korvo::core {

namespace refusals {

// The kinds of refusal that name their value; those of an entry (an item,
// an expense) take its 1-based position.
enum Id {
  ADDRESS_TOO_LONG,
  ITEM_SHAPE,         // not an object nor [code, quantity, unit_price, mechanism]
  ITEM_NOT_OBJECT,    // a positional item, which the row cannot store
  ITEM_CODE_MISSING,  //
  EXPENSE_SHAPE,      // not an object nor [description, amount]
  EXPENSE_NOT_OBJECT,
  EXPENSE_DESCRIPTION_NOT_TEXT,
  WORKERS_NOT_A_LIST,
  BASE_REVISION_NOT_WHOLE,
};

}  // namespace refusals

// The refusal `id` of the entry at `position` (0: not an entry's).
Error refusal(refusals::Id id, std::size_t position = 0);

// The refusal of a change made from an older revision than `current`, the
// record's revision now (a conflict about "base_revision").
Error revision_conflict(std::int64_t current);

// The refusal of a request member that must be a text ("Laukam "address"
// jābūt tekstam.").
Error text_member_refusal(std::string_view key);

// "items.2.quantity": the path of part `part` of entry `position` of list `list`.
std::string entry_field(std::string_view list, std::size_t position, std::string_view part);

// The storing rule's name of a value, which its refusals begin with: an
// item's ("Darba ieraksta #2 daudzums") or an expense's value, or one of the
// works row's own ("Piezīmes").
std::string item_value_label(std::size_t position, std::string_view word);
std::string expense_value_label(std::size_t position, std::string_view word);

// The words of each stored value in its refusals (the storing rule's, and
// the number rule's field word of an item's quantity and price: "Nederīga
// skaitliska daudzums 2."), with the field path each stands for (the row's
// own values and the parts of an entry).
struct StoredWord {
  std::string_view word;
  std::string_view field;  // the row's own: the member; an entry's: the part
};
inline constexpr StoredWord NOTES_WORD{"Piezīmes", "notes"};
inline constexpr StoredWord WORK_COEFFICIENT_WORD{"Darba koeficients", "work_coefficient"};
inline constexpr StoredWord TRANSPORT_COEFFICIENT_WORD{"Transporta koeficients", "transport_coefficient"};
inline constexpr StoredWord TRANSPORT_PRICE_WORD{"Transporta cena", "transport_price"};
inline constexpr StoredWord ITEM_CATALOG_ID_WORD{"kataloga ieraksts", "catalog_id"};
inline constexpr StoredWord ITEM_CODE_WORD{"kods", "code"};
inline constexpr StoredWord ITEM_NAME_WORD{"nosaukums", "name"};
inline constexpr StoredWord ITEM_UNIT_WORD{"mērvienība", "unit"};
inline constexpr StoredWord ITEM_QUANTITY_WORD{"daudzums", "quantity"};
inline constexpr StoredWord ITEM_PRICE_WORD{"cena", "unit_price"};
inline constexpr StoredWord EXPENSE_AMOUNT_WORD{"summa", "amount"};

// One refusal of the table: its text with "{n}" for an entry's number (in
// the revision conflict: the record's revision now) and "{detail}" for the
// rest of a text, the request member it is about, and the part of an entry
// (empty for the record's own members).
struct RefusalText {
  std::string text;
  std::string field;
  std::string part;
};

// Every refusal of a work record's values that names its value, in a fixed order.
const std::vector<RefusalText>& work_record_refusals();

}  // namespace korvo::core
