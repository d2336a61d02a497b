// The search index of the work records: each record's search text (its
// document ID, work date in both written forms, address, notes, workers,
// item names and codes, expense descriptions, in text::search_form), kept
// in a table of its own and in a trigram index over it, so that a search
// reads the records it finds instead of all of them.
//
// Triggers on the four tables of a record note every record whose rows
// change, by whichever program, in the same transaction. This service
// brings the noted records' texts up to date before its own commit
// (refresh_work_search); what another program or an import changed stays
// noted until then, and a search reads the records themselves while
// anything is noted. A file whose triggers are missing (older, restored, or
// changed by hand) gets its index built anew at preparation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvo::store {

class ClosingConnection;

// Creates the index where it is missing or cannot be trusted and brings
// the noted records up to date. Part of the database preparation, inside
// its block. Throws SqliteError.
void prepare_work_search(ClosingConnection& c);

// Drops the triggers, so that the next preparation builds the index anew:
// for a replacement of all records, where one pass after it costs less than
// noting each row.
void drop_work_search_triggers(ClosingConnection& c);

// Brings the texts of every noted record up to date and clears the notes;
// call inside a write block after changing a record's rows. Throws
// SqliteError.
void refresh_work_search(ClosingConnection& c);

// True when every record's text is current (nothing noted) and the index
// exists, in the caller's read block. Throws SqliteError.
bool work_search_current(ClosingConnection& c);

// The search text of one stored record ("" when there is no such record).
std::string work_search_text(ClosingConnection& c, std::int64_t id);

// Whether the trigram index can find `term` (a text in search form): it
// must be three code points or longer and hold no character the index
// stands in for. A shorter term is looked for in the stored texts.
bool indexable_term(std::string_view term);

// The index query that finds the records whose text holds `term` as it
// stands (an indexable term).
std::string index_phrase(std::string_view term);

// Table names, for readers of the index.
inline constexpr const char* WORK_SEARCH_TEXT = "work_search_text";
inline constexpr const char* WORK_SEARCH_INDEX = "work_search";

}  // namespace korvo::store
