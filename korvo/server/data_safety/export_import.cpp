// Export of all tables as one document, and the all-or-nothing import that
// streams its document from a file: the text's tests in one pass, an
// outline, then the rows table by table after the safety backup, inside one
// data replacement. The nine tables come first; the tables of the
// customer's document follow, and a document without them (from an older
// version) still imports.
#include "korvo/server/data_safety/export_import.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common_core/core/error.hpp"
#include "common_core/core/integer_readers.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/data_safety/backup_archive.hpp"
#include "korvo/server/data_safety/document_file.hpp"
#include "korvo/server/data_safety/import_reader.hpp"
#include "korvo/server/data_safety/own_rows.hpp"
#include "korvo/server/data_safety/sqlite_files.hpp"
#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/identifiers.hpp"
#include "korvo/server/store/init_db.hpp"
#include "korvo/server/store/local_time.hpp"
#include "korvo/server/store/write_gate.hpp"

namespace korvo::data_safety {

using json::Json;

namespace {

// The nine tables every document holds, parents before children: the
// order of the document and of the refill.
const std::vector<std::string> INSERT_ORDER = {"settings", "objects",      "workers",    "catalog_groups", "catalog",
                                               "works",    "work_workers", "work_items", "work_expenses"};
// Children before parents.
const std::vector<std::string> DELETE_ORDER = {"work_expenses",  "work_items", "work_workers", "works",   "catalog",
                                               "catalog_groups", "workers",    "objects",      "settings"};

// The tables of the customer's document and of the invoices, after the nine
// in the document and in the refill, parents before children. A document
// of an older version lacks them (and an older version's import skips them).
const std::vector<std::string> DOCUMENT_TABLES = {
    "customers",     "customer_objects", "work_customers",   "signatures",   "invoice_series",    "invoices",
    "invoice_lines", "invoice_works",    "invoice_payments", "customer_vat", "catalog_group_vat", "catalog_vat"};

// A document table that a document lacks: the customer register and the
// invoices (each its own copy of what it billed, never deleted) stay as they
// are, and so do the customers' VAT facts while the register stays; the
// links go, since the objects and records they named were replaced.
bool is_invoice_table(const std::string& table) { return table.starts_with("invoice"); }
bool kept_when_absent(const std::string& table, const DocumentOutline& outline) {
  if (table == "customer_vat") return !outline.tables.count("customers");
  return table == "customers" || is_invoice_table(table);
}

// Column names compare as SQLite compares them: ASCII letters without case.
bool same_column_name(const std::string& a, const std::string& b) { return text::equals_ascii_ci(a, b); }

// Reads `version` the way a whole-number conversion would: numbers are cut
// toward zero, texts are decimal whole numbers with optional sign and
// white space, true is 1 and false is 0. Throws for anything else.
bool version_is_supported(const Json& version) {
  auto number = core::whole_number_of(version);
  if (!number) throw invalid_input("Eksporta faila versija nav vesels skaitlis.");
  return !number->negative && !number->beyond_64_bits && number->magnitude == EXPORT_VERSION;
}

// `tables` when it is no object: the empty values count as an empty
// object, anything else fails.
void check_tables_value(const DocumentOutline& outline) {
  if (!outline.has_tables || outline.tables_is_object) return;
  const Json& tables = outline.tables_value;
  bool empty_value = tables.is_null() || (tables.is_boolean() && !tables.get<bool>()) ||
                     (tables.is_number() && tables.get<double>() == 0.0) ||
                     (tables.is_string() && tables.get_ref<const std::string&>().empty()) ||
                     (tables.is_array() && tables.empty());
  if (!empty_value) throw invalid_input("Eksporta faila tabulas nav objekts.");
}

// The tests before anything is touched.
void check_outline(const DocumentOutline& outline) {
  if (!outline.is_object || !outline.app_is_korvo || !outline.type_is_export) {
    throw invalid_input("Izvēlētais fails nav KORVO eksports.");
  }
  if (!version_is_supported(outline.has_version ? outline.version : Json(0))) {
    throw invalid_input("Eksporta faila versija nav atbalstīta.");
  }
  check_tables_value(outline);
  for (const auto& table : INSERT_ORDER) {
    auto found = outline.tables.find(table);
    if (found == outline.tables.end() || !found->second.is_array)
      throw invalid_input("Eksporta failā trūkst datu tabulu.");
  }
  std::size_t invoice_tables = 0;
  for (const auto& table : DOCUMENT_TABLES) {
    auto found = outline.tables.find(table);
    if (found != outline.tables.end() && !found->second.is_array) {
      throw invalid_input("Eksporta faila tabula " + table + " nav saraksts.");
    }
    if (found != outline.tables.end() && is_invoice_table(table)) ++invoice_tables;
  }
  // Invoices, their lines and their records only fit together as one state.
  static const auto all_invoice_tables =
      static_cast<std::size_t>(std::count_if(DOCUMENT_TABLES.begin(), DOCUMENT_TABLES.end(), is_invoice_table));
  if (invoice_tables != 0 && invoice_tables != all_invoice_tables)
    throw invalid_input("Eksporta failā ir tikai daļa rēķinu tabulu.");
}

// The tables an import refills, in the order of the refill: the nine, then
// the document tables that the document holds.
std::vector<std::string> refilled_tables(const DocumentOutline& outline) {
  std::vector<std::string> tables = INSERT_ORDER;
  for (const auto& table : DOCUMENT_TABLES) {
    if (outline.tables.count(table)) tables.push_back(table);
  }
  return tables;
}

// The tables an import empties, children before parents: every table it
// refills, and the links that a document without them leaves behind.
std::vector<std::string> emptied_tables(const DocumentOutline& outline) {
  std::vector<std::string> tables;
  for (auto table = DOCUMENT_TABLES.rbegin(); table != DOCUMENT_TABLES.rend(); ++table) {
    if (outline.tables.count(*table) || !kept_when_absent(*table, outline)) tables.push_back(*table);
  }
  tables.insert(tables.end(), DELETE_ORDER.begin(), DELETE_ORDER.end());
  return tables;
}

// One column of a table as the database declares it.
struct RealColumn {
  std::string name;
  char affinity;
};

std::vector<RealColumn> real_columns(store::ClosingConnection& c, const std::string& table) {
  std::vector<RealColumn> columns;
  for (const auto& info : c.query("PRAGMA table_info(" + store::quoted_identifier(table) + ")")) {
    columns.push_back({info["name"].get<std::string>(), column_affinity(info["type"].get<std::string>())});
  }
  return columns;
}

// A table's column list: the keys of its first row, each checked against
// the table's real columns; gives the affinity of each.
std::vector<char> checked_columns(store::ClosingConnection& c, const std::string& table, const TableOutline& rows) {
  if (!rows.first_row_is_object) throw invalid_input("Tabulas " + table + " pirmais ieraksts nav objekts.");
  std::vector<RealColumn> real = real_columns(c, table);
  std::vector<char> affinities;
  for (const auto& key : rows.first_row_keys) {
    auto known = std::find_if(real.begin(), real.end(),
                              [&](const RealColumn& column) { return same_column_name(column.name, key); });
    if (known == real.end()) throw invalid_input("Tabulā " + table + " nav kolonnas \"" + key + "\".");
    affinities.push_back(known->affinity);
  }
  return affinities;
}

std::string insert_statement(const std::string& table, const std::vector<std::string>& columns) {
  if (columns.empty()) return "INSERT INTO " + store::quoted_identifier(table) + " DEFAULT VALUES";
  std::string names;
  std::string marks;
  std::string stored_types;
  for (const auto& column : columns) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
      stored_types += ", ";
    }
    names += store::quoted_identifier(column);
    marks += "?";
    stored_types += "typeof(" + store::quoted_identifier(column) + ")";
  }
  // RETURNING gives the types the values were stored with, after the
  // column's affinity converted them.
  return "INSERT INTO " + store::quoted_identifier(table) + " (" + names + ") VALUES (" + marks + ") RETURNING " +
         stored_types;
}

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// One prepared insert for all rows of a table, on the import's connection
// inside its open transaction. Refuses a value its column cannot hold as
// the service reads it: INTEGER columns hold whole numbers, REAL columns
// numbers and TEXT columns texts (null where the column allows it; a NOT
// NULL column refuses it itself, as an integrity violation).
class RowInserter {
 public:
  RowInserter(store::ClosingConnection& c, const std::string& table, const std::vector<std::string>& columns,
              std::vector<char> affinities)
      : db_(c.handle()),
        table_(table),
        columns_(columns),
        affinities_(std::move(affinities)),
        own_check_(OwnRowCheck::for_table(c, table, columns)) {
    std::string sql = insert_statement(table, columns);
    sqlite3_stmt* handle = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &handle, nullptr);
    statement_.reset(handle);
    if (rc != SQLITE_OK) store::raise_sqlite_error(db_, rc);
  }

  void insert(std::size_t position, std::vector<RowValue>& values) {
    if (own_check_) own_check_->before_insert(position, values);
    sqlite3_stmt* statement = statement_.get();
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i) + 1, values[i]);
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      check_stored_types(position);
      rc = sqlite3_step(statement);
    }
    if (rc != SQLITE_DONE) {
      sqlite3_reset(statement);
      // Only a row id refuses a value outright: "id" must be a whole number.
      if ((rc & 0xFF) == SQLITE_MISMATCH) refuse_row_id(position);
      store::raise_sqlite_error(db_, rc);
    }
    if (own_check_) own_check_->after_insert(position, sqlite3_last_insert_rowid(db_));
  }

 private:
  void bind(int index, const RowValue& value) {
    sqlite3_stmt* statement = statement_.get();
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) {
      rc = sqlite3_bind_null(statement, index);
    } else if (const bool* truth = std::get_if<bool>(&value)) {
      rc = sqlite3_bind_int64(statement, index, *truth ? 1 : 0);
    } else if (const std::int64_t* whole = std::get_if<std::int64_t>(&value)) {
      rc = sqlite3_bind_int64(statement, index, *whole);
    } else if (const std::uint64_t* large = std::get_if<std::uint64_t>(&value)) {
      if (*large > static_cast<std::uint64_t>(INT64_MAX)) {
        throw store::SqliteError(SQLITE_RANGE, "integer too large for SQLite");
      }
      rc = sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(*large));
    } else if (const double* fraction = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(statement, index, *fraction);
    } else {
      const std::string& text = std::get<std::string>(value);
      rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) store::raise_sqlite_error(db_, rc);
  }

  [[noreturn]] void refuse(std::size_t position, const std::string& column, const char* wanted) const {
    throw invalid_input("Tabulas " + table_ + " " + std::to_string(position) + ". ieraksta kolonnas \"" + column +
                        "\" vērtība nav " + wanted + ".");
  }

  void refuse_row_id(std::size_t position) const {
    for (const auto& column : columns_) {
      if (same_column_name(column, "id")) refuse(position, column, "vesels skaitlis");
    }
  }

  void check_stored_types(std::size_t position) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const auto* stored = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), static_cast<int>(i)));
      std::string_view type = stored ? stored : "";
      const char* wanted = nullptr;
      if (affinities_[i] == 'I' && type != "integer" && type != "null") wanted = "vesels skaitlis";
      if (affinities_[i] == 'R' && type != "real" && type != "integer" && type != "null") wanted = "skaitlis";
      if (affinities_[i] == 'T' && type != "text" && type != "null") wanted = "teksts";
      if (wanted) refuse(position, columns_[i], wanted);
    }
  }

  sqlite3* db_;
  const std::string& table_;
  const std::vector<std::string>& columns_;
  std::vector<char> affinities_;
  std::unique_ptr<OwnRowCheck> own_check_;  // the rules of a table of the service's own
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement_;
};

// The offset where the document's JSON text begins (after a byte-order
// mark), once the whole text has passed its tests in their order: it is
// well-formed UTF-8, then passes json::TextCheck, then holds no string
// longer than MAX_IMPORT_STRING_BYTES. One pass over the file.
std::uint64_t checked_text_start(const std::filesystem::path& document) {
  DocumentFile file(document, 0);
  std::string_view piece = file.next_piece();
  std::uint64_t start = piece.size() - text::without_byte_order_mark(piece).size();
  piece.remove_prefix(start);
  text::Utf8Check utf8;
  json::TextCheck json_text;
  std::exception_ptr json_failure;  // told only when the whole text is UTF-8
  for (; !piece.empty(); piece = file.next_piece()) {
    if (!utf8.feed(piece)) break;
    if (json_failure) continue;
    try {
      json_text.feed(piece);
    } catch (const json::ParseError&) {
      json_failure = std::current_exception();
    }
  }
  if (!utf8.finish()) throw invalid_input("Importa fails nav derīgs UTF-8 teksts.");
  if (json_failure) std::rethrow_exception(json_failure);
  if (json_text.longest_string() > MAX_IMPORT_STRING_BYTES) {
    throw invalid_input("Importa failā ir teksts, kas garāks par " + std::to_string(MAX_IMPORT_STRING_BYTES >> 20) +
                        " MiB.");
  }
  return start;
}

// The replacement of the data by an outlined document that passed its tests.
void import_outlined(const ServiceConfig& config, const std::filesystem::path& document,
                     const DocumentOutline& outline) {
  const std::vector<std::string> refilled = refilled_tables(outline);

  // No write of this process is in flight from here to the end, and none
  // begins: the safety backup holds every write answered before the import.
  store::DataReplacement replacing;
  create_backup_file(config);

  store::ClosingConnection c = store::Database(config.db()).connect();
  c.execute("PRAGMA foreign_keys=OFF");
  store::drop_kept_record_figures(c);  // init_db below builds them again in one pass
  std::vector<std::vector<char>> affinities(refilled.size());
  for (std::size_t i = 0; i < refilled.size(); ++i) {
    const TableOutline& rows = outline.tables.at(refilled[i]);
    if (rows.rows > 0) affinities[i] = checked_columns(c, refilled[i], rows);
  }
  for (const auto& table : emptied_tables(outline)) c.execute("DELETE FROM " + store::quoted_identifier(table));
  for (std::size_t i = 0; i < refilled.size(); ++i) {
    const std::string& table = refilled[i];
    const TableOutline& rows = outline.tables.at(table);
    if (rows.rows == 0) continue;
    RowInserter inserter(c, table, rows.first_row_keys, affinities[i]);
    read_rows(document, rows, table, rows.first_row_keys,
              [&](std::size_t position, std::vector<RowValue>& values) { inserter.insert(position, values); });
  }
  c.commit();
  store::init_db(config.db());
}

}  // namespace

std::vector<std::string> exported_tables() {
  std::vector<std::string> tables = INSERT_ORDER;
  tables.insert(tables.end(), DOCUMENT_TABLES.begin(), DOCUMENT_TABLES.end());
  return tables;
}

Json export_payload(const ServiceConfig& config) {
  Json tables = Json::object();
  {
    store::ClosingConnection c = store::Database(config.db()).connect();
    // One read transaction: the tables show one committed state. The
    // connection rolls it back when it closes; nothing was written.
    c.execute("BEGIN");
    for (const auto& table : exported_tables()) {
      Json rows = Json::array();
      for (auto& row : c.query("SELECT * FROM " + table)) rows.push_back(std::move(row));
      tables[table] = std::move(rows);
    }
  }
  Json document = Json::object();
  document["app"] = "KORVO";
  document["type"] = "export";
  document["version"] = EXPORT_VERSION;
  document["exported_at"] = store::now();
  document["tables"] = std::move(tables);
  return document;
}

void import_file(const ServiceConfig& config, const std::filesystem::path& document) {
  try {
    std::uint64_t start = checked_text_start(document);
    DocumentOutline outline = outline_document(document, start, exported_tables());
    check_outline(outline);
    import_outlined(config, document, outline);
  } catch (const json::ParseError& error) {
    throw invalid_input(std::string("Nederīgs JSON: ") + error.what());
  }
}

}  // namespace korvo::data_safety
