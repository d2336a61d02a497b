// The database side of a work record: document numbering, the rates taken
// from the settings, and the record's rows (the works row, its workers,
// items and expenses, and the use counts of the catalog entries its items
// name), all written and read by the column lists of work_columns.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common_core/core/work_record.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

// The next document ID for a normalised work date: "KV-" + installation code
// + "-" + year + "-" + (the largest trailing number among that code's and
// year's IDs + 1), zero-filled to five digits. Throws store::SqliteError.
std::string next_document_id(store::ClosingConnection& c, const std::string& work_date);

// The rates of a create: the settings, 21 and 6 where a setting is empty.
// Throws korvo::Error when a setting holds no number.
core::Rates rates_for_create(store::ClosingConnection& c);

// The rates of a change of record `id`: the settings where non-empty, else
// the record's own rates where non-zero, else 21 and 6; nullopt when there
// is no such record.
std::optional<core::Rates> rates_for_change(store::ClosingConnection& c, std::int64_t id);

// Stores a new priced record (its document ID, revision and times set) and
// its rows, and its search text; gives its id. Each value the storing rule refused is raised at
// its row's turn (korvo::Error), a constraint as store::IntegrityError.
std::int64_t insert_work(store::ClosingConnection& c, const core::WorkRecord& record);

// Replaces the stored record `id` by `record` (priced, its revision and
// change time set): the row is updated and its child rows written anew.
// Fails as insert_work.
void replace_work(store::ClosingConnection& c, std::int64_t id, const core::WorkRecord& record);

// Deletes the stored record `id` (its rows go with it), releasing its
// items' use counts first. Nothing happens when there is no such record.
void delete_work(store::ClosingConnection& c, std::int64_t id);

// Lowers the use count of the catalog entry of each stored item of record
// `work_id` by one per item, never below 0.
void release_use_counts(store::ClosingConnection& c, std::int64_t work_id);

// The stored record `id` as its rows hold it, or nullopt when there is none.
std::optional<core::WorkRecord> read_stored_work(store::ClosingConnection& c, std::int64_t id);

}  // namespace korvo::api
