// Export of all tables as one document, and the all-or-nothing import.
#include "korvo/server/data_safety/export_import.hpp"

#include "common_core/core/error.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/data_safety/backup_archive.hpp"
#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/init_db.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace korvo::data_safety {

using json::Json;

namespace {

// Parents before children: the order of the document and of the refill.
const std::vector<std::string> INSERT_ORDER = {"settings", "objects",      "workers",    "catalog_groups", "catalog",
                                               "works",    "work_workers", "work_items", "work_expenses"};
// Children before parents.
const std::vector<std::string> DELETE_ORDER = {"work_expenses",  "work_items", "work_workers", "works",   "catalog",
                                               "catalog_groups", "workers",    "objects",      "settings"};

// An SQL identifier in double quotes, an embedded quote doubled.
std::string quoted(const std::string& identifier) {
  std::string out = "\"";
  for (char ch : identifier) {
    out += ch;
    if (ch == '"') out += '"';
  }
  return out + "\"";
}

bool same_column_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Reads `version` the way a whole-number conversion would: numbers are cut
// toward zero, texts are decimal whole numbers with optional sign and
// blanks, true is 1 and false is 0. Throws for anything else.
bool version_is_supported(const Json& version) {
  switch (version.type()) {
    case Json::value_t::number_integer:
      return version.get<std::int64_t>() == EXPORT_VERSION;
    case Json::value_t::number_unsigned:
      return version.get<std::uint64_t>() == EXPORT_VERSION;
    case Json::value_t::number_float:
      return std::trunc(version.get<double>()) == EXPORT_VERSION;
    case Json::value_t::boolean:
      return (version.get<bool>() ? 1 : 0) == EXPORT_VERSION;
    case Json::value_t::string: {
      std::string text = korvo::text::strip(version.get_ref<const std::string&>());
      bool negative = false;
      std::string_view digits(text);
      if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
      }
      bool whole =
          !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
      if (!whole) throw Error("Eksporta faila versija nav vesels skaitlis.");
      digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
      return !negative && digits == std::to_string(EXPORT_VERSION);
    }
    default:
      throw Error("Eksporta faila versija nav vesels skaitlis.");
  }
}

// `tables` as an object: the empty values count as an empty object.
const Json& tables_of(const Json& document) {
  static const Json empty = Json::object();
  auto found = document.find("tables");
  if (found == document.end()) return empty;
  const Json& tables = *found;
  if (tables.is_object()) return tables;
  bool empty_value = tables.is_null() || (tables.is_boolean() && !tables.get<bool>()) ||
                     (tables.is_number() && tables.get<double>() == 0.0) ||
                     (tables.is_string() && tables.get_ref<const std::string&>().empty()) ||
                     (tables.is_array() && tables.empty());
  if (empty_value) return empty;
  throw Error("Eksporta faila tabulas nav objekts.");
}

// The tests before anything is touched; gives the tables object.
const Json& checked_tables(const Json& document) {
  auto text_member_is = [&](const char* key, const char* wanted) {
    auto found = document.find(key);
    return found != document.end() && found->is_string() && found->get_ref<const std::string&>() == wanted;
  };
  if (!document.is_object() || !text_member_is("app", "KORVO") || !text_member_is("type", "export")) {
    throw Error("Izvēlētais fails nav KORVO eksports.");
  }
  auto version = document.find("version");
  if (!version_is_supported(version == document.end() ? Json(0) : *version)) {
    throw Error("Eksporta faila versija nav atbalstīta.");
  }
  const Json& tables = tables_of(document);
  for (const auto& table : INSERT_ORDER) {
    auto rows = tables.find(table);
    if (rows == tables.end() || !rows->is_array()) throw Error("Eksporta failā trūkst datu tabulu.");
  }
  return tables;
}

// The column list of one table: the keys of its first row, each checked
// against the table's real columns.
std::vector<std::string> column_list(store::ClosingConnection& c, const std::string& table, const Json& rows) {
  const Json& first = rows.front();
  if (!first.is_object()) throw Error("Tabulas " + table + " pirmais ieraksts nav objekts.");
  std::vector<std::string> real;
  for (const auto& info : c.query("PRAGMA table_info(" + quoted(table) + ")"))
    real.push_back(info["name"].get<std::string>());
  std::vector<std::string> columns;
  for (const auto& member : first.items()) {
    const std::string& key = member.key();
    bool known =
        std::any_of(real.begin(), real.end(), [&](const std::string& name) { return same_column_name(name, key); });
    if (!known) throw Error("Tabulā " + table + " nav kolonnas \"" + key + "\".");
    columns.push_back(key);
  }
  return columns;
}

std::string insert_statement(const std::string& table, const std::vector<std::string>& columns) {
  if (columns.empty()) return "INSERT INTO " + quoted(table) + " DEFAULT VALUES";
  std::string names;
  std::string marks;
  for (const auto& column : columns) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += quoted(column);
    marks += "?";
  }
  return "INSERT INTO " + quoted(table) + " (" + names + ") VALUES (" + marks + ")";
}

// The parameters of one row: a listed key that the row lacks gives null.
store::Params row_values(const std::string& table, const Json& row, const std::vector<std::string>& columns) {
  if (!row.is_object()) throw Error("Tabulas " + table + " ieraksts nav objekts.");
  store::Params values;
  values.reserve(columns.size());
  for (const auto& column : columns) {
    auto found = row.find(column);
    if (found == row.end()) {
      values.emplace_back(nullptr);
      continue;
    }
    if (found->is_object() || found->is_array()) {
      throw Error("Tabulas " + table + " kolonnas \"" + column + "\" vērtība nav vienkārša vērtība.");
    }
    values.push_back(*found);
  }
  return values;
}

void fill_table(store::ClosingConnection& c, const std::string& table, const Json& rows,
                const std::vector<std::string>& columns) {
  store::Statement insert = c.prepare(insert_statement(table, columns));
  for (const auto& row : rows) c.run(insert, row_values(table, row, columns));
}

}  // namespace

Json export_payload() {
  Json tables = Json::object();
  {
    store::ClosingConnection c = store::conn();
    // One read transaction: the nine tables show one committed state. The
    // connection rolls it back when it closes; nothing was written.
    c.execute("BEGIN");
    for (const auto& table : INSERT_ORDER) {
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

void import_payload(const Json& document) {
  const Json& tables = checked_tables(document);
  create_backup_file();

  store::ClosingConnection c = store::conn();
  c.execute("PRAGMA foreign_keys=OFF");
  std::vector<std::vector<std::string>> columns(INSERT_ORDER.size());
  for (std::size_t i = 0; i < INSERT_ORDER.size(); ++i) {
    const Json& rows = tables.at(INSERT_ORDER[i]);
    if (!rows.empty()) columns[i] = column_list(c, INSERT_ORDER[i], rows);
  }
  for (const auto& table : DELETE_ORDER) c.execute("DELETE FROM " + quoted(table));
  for (std::size_t i = 0; i < INSERT_ORDER.size(); ++i) {
    const Json& rows = tables.at(INSERT_ORDER[i]);
    if (!rows.empty()) fill_table(c, INSERT_ORDER[i], rows, columns[i]);
  }
  c.commit();
  store::init_db();
}

}  // namespace korvo::data_safety
