// The sequence of document numbers: the next trailing number of the
// document IDs that match a prefix "KV-<code>-<year>-".
//
// The rule counts every stored document ID that matches the prefix by
// SQLite's LIKE (ASCII case ignored, "%" and "_" in the code wildcards) and
// ends in digits directly after a hyphen; the next number is the largest of
// those numbers plus one. Reading every ID of a year on each save would make
// saving slower with every record, so the IDs of the service's own shape,
// "KV-" + a code without "-" + "-" + four digits + "-" + digits, are found
// through an index ordered by their number (one index step per save), and
// every ID of any other shape (imported by hand, in other letter case, with
// further hyphens) through a second index that holds only those; a code
// that is itself not of that shape is read the slow way.
#pragma once

#include <string>
#include <string_view>

#include "korvo/server/store/connection.hpp"

namespace korvo::store {

// The statements that make the two indexes (run by the database preparation).
std::string_view document_number_indexes();

// The next number for `prefix` ("KV-" + code + "-" + year + "-"), without
// leading zeros: "1" when no ID counts. Throws SqliteError.
std::string next_document_number(ClosingConnection& c, std::string_view code, std::string_view prefix);

}  // namespace korvo::store
