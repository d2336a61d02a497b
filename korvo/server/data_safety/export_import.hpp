// The export document (every row of the nine tables, then of the tables of
// the customer's document: customers, customer_objects, work_customers,
// signatures, as one JSON document) and the import that replaces all data
// with such a document.
#pragma once

#include <cstddef>
#include <string_view>

#include "common_core/core/json.hpp"
#include "korvo/server/config/service_config.hpp"

namespace korvo::data_safety {

// The format version of the export document and of the backup manifest.
inline constexpr int EXPORT_VERSION = 1;

// The largest import body that is read at all (25 MiB).
inline constexpr std::size_t MAX_IMPORT_BYTES = 26214400;

// The export document: {"app", "type", "version", "exported_at", "tables"},
// each table's rows in column order as a plain full read gives them, read in
// one read transaction so the tables fit together. Throws
// store::SqliteError.
json::Json export_payload(const ServiceConfig& config);

// Replaces all data by the tables of the export document `text` (UTF-8,
// without a byte-order mark), read as a stream, never as a tree: tests the
// document, then inside a store::DataReplacement makes a safety backup,
// deletes and refills the nine tables row by row in one transaction with
// foreign keys off, and prepares the database. Each table of the customer's
// document that the document holds is replaced the same way; one that it
// lacks is kept (customers) or emptied (customer_objects, work_customers,
// signatures: the objects and records they named were replaced). Nothing
// changes when any row fails, also when a value cannot be held by its
// column as the service reads it. Throws json::ParseError for text that is no JSON, korvo::Error
// with a Latvian message, store::IntegrityError for a broken constraint, or
// store::SqliteError. Not for a thread that holds a DataReplacement.
void import_payload(const ServiceConfig& config, std::string_view text);

}  // namespace korvo::data_safety
