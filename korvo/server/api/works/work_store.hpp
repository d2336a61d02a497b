// The database side of saving a work record: document numbering, the rates
// taken from the settings, the child rows (workers, items, expenses) and the
// use counts of the catalog entries that items name.
#pragma once

#include <cstdint>
#include <string>

#include "korvo/server/api/works/work_request.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

// The next document ID for a normalised work date: "KV-" + installation code
// + "-" + year + "-" + (the largest trailing number among that code's and
// year's IDs + 1), zero-filled to five digits. Throws store::SqliteError.
std::string next_document_id(store::ClosingConnection& c, const std::string& work_date);

struct Rates {
  double vat_rate;
  double mechanism_rate;
  bool operator==(const Rates&) const = default;
};

// The rates of a create: the settings, 21 and 6 where a setting is empty.
// Throws korvo::Error when a setting holds no number.
Rates rates_for_create(store::ClosingConnection& c);

// The rates of a change: the settings where non-empty, else the record's own
// rates where non-zero, else 21 and 6.
Rates rates_for_change(store::ClosingConnection& c, double stored_vat_rate, double stored_mechanism_rate);

// Inserts the workers, the items (raising the use count of each named catalog
// entry) and the expenses of `draft` for record `work_id`, in request order.
// Throws korvo::Error for a value that cannot be stored (the storing rule's
// failures, in the order of the rows), store::IntegrityError for a
// constraint (an unknown catalog entry, a null text).
void insert_work_rows(store::ClosingConnection& c, std::int64_t work_id, const WorkDraft& draft);

// Lowers the use count of the catalog entry of each stored item of record
// `work_id` by one per item, never below 0.
void release_use_counts(store::ClosingConnection& c, std::int64_t work_id);

}  // namespace korvo::api
