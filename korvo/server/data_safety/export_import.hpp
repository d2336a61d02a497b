// The export document (every row of the nine tables, then of the tables of
// the customer's document: customers, customer_objects, work_customers,
// signatures, and of the invoices: invoice_series, invoices, invoice_lines,
// invoice_works, invoice_payments, customer_vat, catalog_group_vat,
// catalog_vat, as one
// JSON document) and the import that replaces all
// data with such a document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common_core/core/json.hpp"
#include "korvo/server/config/service_config.hpp"

namespace korvo::data_safety {

// The format version of the export document and of the backup manifest.
inline constexpr int EXPORT_VERSION = 1;

// The largest import body that is read at all (4 GiB): far beyond any
// export of a firm's data (25 MiB hold some 10,000 records), and yet a
// bound. The disk's free space bounds it further (import_spool.hpp).
inline constexpr std::uint64_t MAX_IMPORT_BYTES = std::uint64_t{4} << 30;

// The longest string an import document may hold (32 MiB): no value of
// the service comes near it, and one string is what a streamed import holds
// in memory at a time.
inline constexpr std::uint64_t MAX_IMPORT_STRING_BYTES = std::uint64_t{32} << 20;

// The tables of the export document in its order: the nine, parents before
// children, then the tables of the customer's document and of the invoices.
std::vector<std::string> exported_tables();

// The export document: {"app", "type", "version", "exported_at", "tables"},
// each table's rows in column order as a plain full read gives them, read in
// one read transaction so the tables fit together: the document as a tree,
// the form the streamed writer (export_writer.hpp) is held to. Throws
// store::SqliteError.
json::Json export_payload(const ServiceConfig& config);

// Replaces all data by the tables of the export document in the file
// `document` (UTF-8, a leading byte-order mark skipped), read as a stream,
// never as a tree and never whole: tests the text (well-formed UTF-8, then
// json::TextCheck, then no string beyond MAX_IMPORT_STRING_BYTES) and the
// document, then inside a store::DataReplacement makes a safety backup,
// deletes and refills the nine tables row by row in one transaction with
// foreign keys off, and prepares the database. Each table of the
// customer's document or of the invoices that the document holds is
// replaced the same way; one that it lacks is kept (customers, and the
// invoices with their payments, each its own copy of what it billed;
// customer_vat while the document keeps the register too) or emptied
// (customer_objects, work_customers, signatures, catalog_group_vat,
// catalog_vat: the objects, records and catalog they named were replaced).
// The five tables of the invoices come all or none ("Eksporta failā ir
// tikai daļa rēķinu tabulu."). Nothing changes when any row fails, also
// when a value cannot be held by its column as the service reads it. Throws korvo::Error with a
// Latvian message ("Importa fails nav derīgs UTF-8 teksts.", "Nederīgs
// JSON: <the parser's text>", ...), store::IntegrityError for a broken
// constraint, or store::SqliteError. Not for a thread that holds a
// DataReplacement.
void import_file(const ServiceConfig& config, const std::filesystem::path& document);

}  // namespace korvo::data_safety
