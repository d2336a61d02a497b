// The preparation and structure check of a database that is to replace the
// live one. The service's own shape is read from a database prepared in
// memory by the same preparation, so the check and the schema never part.
#include "korvo/server/data_safety/replacement_database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common_core/core/error.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/data_safety/sqlite_files.hpp"
#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/identifiers.hpp"
#include "korvo/server/store/init_db.hpp"

namespace korvo::data_safety {
namespace fs = std::filesystem;
using store::ClosingConnection;
using text::lower_ascii;

namespace {

// One column as the schema declares it.
struct ColumnShape {
  std::string name;  // as declared
  std::string type;  // declared type
  char affinity = 'B';
  bool not_null = false;
  std::optional<std::string> default_text;
  int primary_key_position = 0;
  int hidden = 0;  // 2 and 3: generated columns
  std::string collation;
  bool autoincrement = false;
};

// One foreign key: its columns, and all of it as one text (columns, parent
// table and columns, actions).
struct Reference {
  std::vector<std::string> columns;
  std::string text;
  bool operator<(const Reference& other) const { return text < other.text; }
  bool operator==(const Reference& other) const { return text == other.text; }
};

// One table: its kind, columns, references, unique keys and the bare words
// of its CREATE statement.
struct TableShape {
  std::string name;
  std::string type;  // "table", "virtual", ...
  bool without_rowid = false;
  bool strict = false;
  std::vector<ColumnShape> columns;
  std::vector<Reference> references;
  std::vector<std::string> unique_keys;
  std::vector<std::string> words;
};

[[noreturn]] void mismatch(const std::string& what) {
  throw invalid_input("Rezerves kopijas datubāzes struktūra neatbilst KORVO: " + what + ".");
}

std::string text_of(const store::Row& row, const char* key) {
  const auto& value = row.at(key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::int64_t integer_of(const store::Row& row, const char* key) {
  const auto& value = row.at(key);
  return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

// The bare words of an SQL text, upper-cased. String literals, quoted
// identifiers and comments are skipped, so a column named "check" is no
// CHECK constraint.
std::vector<std::string> bare_words(std::string_view sql) {
  std::vector<std::string> words;
  std::size_t i = 0;
  auto skip_quoted = [&](char close) {
    for (++i; i < sql.size(); ++i) {
      if (sql[i] != close) continue;
      if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
        ++i;  // a doubled quote stands for itself
        continue;
      }
      ++i;
      return;
    }
  };
  auto word_char = [](unsigned char ch) { return std::isalnum(ch) || ch == '_' || ch == '$' || ch >= 0x80; };
  while (i < sql.size()) {
    auto ch = static_cast<unsigned char>(sql[i]);
    if (ch == '\'' || ch == '"' || ch == '`') {
      skip_quoted(static_cast<char>(ch));
    } else if (ch == '[') {
      skip_quoted(']');
    } else if (sql.compare(i, 2, "--") == 0) {
      i = sql.find('\n', i);
    } else if (sql.compare(i, 2, "/*") == 0) {
      i = sql.find("*/", i + 2);
      if (i != std::string_view::npos) i += 2;
    } else if (word_char(ch) && !std::isdigit(ch)) {
      std::size_t start = i;
      while (i < sql.size() && word_char(static_cast<unsigned char>(sql[i]))) ++i;
      std::string word(sql.substr(start, i - start));
      std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
      words.push_back(std::move(word));
    } else {
      ++i;
    }
    if (i == std::string_view::npos) break;
  }
  return words;
}

bool has_word(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A default that is a constant: a number, a text, NULL, TRUE, FALSE, a blob
// or the current time. Anything else is an expression that runs on every
// save that leaves the column out, and may fail there.
bool is_constant_default(const std::string& text) {
  static const std::regex constant(
      R"(^([+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?|[+-]?0[xX][0-9a-fA-F]+|'([^']|'')*'|[xX]'[0-9a-fA-F]*')$)");
  static const std::regex keyword(R"(^(null|true|false|current_time|current_date|current_timestamp)$)",
                                  std::regex::icase);
  return std::regex_match(text, constant) || std::regex_match(text, keyword);
}

std::vector<ColumnShape> read_columns(ClosingConnection& c, const std::string& table) {
  std::vector<ColumnShape> columns;
  for (const auto& row : c.query("PRAGMA table_xinfo(" + store::quoted_identifier(table) + ")")) {
    ColumnShape column;
    column.name = text_of(row, "name");
    column.type = text_of(row, "type");
    column.affinity = column_affinity(column.type);
    column.not_null = integer_of(row, "notnull") != 0;
    if (row.at("dflt_value").is_string()) column.default_text = row.at("dflt_value").get<std::string>();
    column.primary_key_position = static_cast<int>(integer_of(row, "pk"));
    column.hidden = static_cast<int>(integer_of(row, "hidden"));
    const char* collation = nullptr;
    int autoincrement = 0;
    if (sqlite3_table_column_metadata(c.handle(), "main", table.c_str(), column.name.c_str(), nullptr, &collation,
                                      nullptr, nullptr, &autoincrement) == SQLITE_OK) {
      column.collation = lower_ascii(collation ? collation : "");
      column.autoincrement = autoincrement != 0;
    }
    columns.push_back(std::move(column));
  }
  return columns;
}

std::vector<Reference> read_references(ClosingConnection& c, const std::string& table) {
  std::vector<Reference> references;
  std::int64_t current = -1;
  // Rows come grouped by key id, in the order of the key's columns.
  for (const auto& row : c.query("PRAGMA foreign_key_list(" + store::quoted_identifier(table) + ")")) {
    if (references.empty() || integer_of(row, "id") != current) references.emplace_back();
    current = integer_of(row, "id");
    std::string from = lower_ascii(text_of(row, "from"));
    references.back().columns.push_back(from);
    references.back().text +=
        from + ">" + lower_ascii(text_of(row, "table") + "." + text_of(row, "to")) + " " +
        lower_ascii(text_of(row, "on_update") + " " + text_of(row, "on_delete") + " " + text_of(row, "match")) + ";";
  }
  std::sort(references.begin(), references.end());
  return references;
}

// Each unique index (constraints and primary keys) as its key columns with
// their collations.
std::vector<std::string> read_unique_keys(ClosingConnection& c, const std::string& table) {
  std::vector<std::string> keys;
  for (const auto& index : c.query("PRAGMA index_list(" + store::quoted_identifier(table) + ")")) {
    if (integer_of(index, "unique") == 0) continue;
    std::string key = integer_of(index, "partial") != 0 ? "partial:" : "";
    for (const auto& column : c.query("PRAGMA index_xinfo(" + store::quoted_identifier(text_of(index, "name")) + ")")) {
      if (integer_of(column, "key") == 0) continue;
      key += text_of(column, "name") + " " + text_of(column, "coll") + ",";
    }
    keys.push_back(lower_ascii(key));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

TableShape read_table(ClosingConnection& c, const std::string& table) {
  TableShape shape;
  shape.name = table;
  for (const auto& row : c.query("PRAGMA table_list(" + store::quoted_identifier(table) + ")")) {
    if (text_of(row, "schema") != "main") continue;
    shape.type = text_of(row, "type");
    shape.without_rowid = integer_of(row, "wr") != 0;
    shape.strict = integer_of(row, "strict") != 0;
  }
  auto created = c.query_one("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", {table});
  if (created) shape.words = bare_words(text_of(*created, "sql"));
  shape.columns = read_columns(c, table);
  shape.references = read_references(c, table);
  shape.unique_keys = read_unique_keys(c, table);
  return shape;
}

// Every table as the preparation makes it in a new database: the nine,
// then those that later versions added (the customer's document). The
// search index's virtual table and its shadow tables are left out: the
// preparation builds them anew in a restored file.
const std::vector<TableShape>& service_tables() {
  static const std::vector<TableShape> tables = [] {
    ClosingConnection reference(":memory:");
    store::prepare_database(reference);
    std::vector<TableShape> shapes;
    for (const auto& row : reference.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                           "'sqlite\\_%' ESCAPE '\\' ORDER BY rowid")) {
      TableShape shape = read_table(reference, text_of(row, "name"));
      if (shape.type != "virtual" && shape.type != "shadow") shapes.push_back(std::move(shape));
    }
    return shapes;
  }();
  return tables;
}

bool is_required_table(const std::string& name) {
  const auto& tables = required_tables();
  return std::find(tables.begin(), tables.end(), name) != tables.end();
}

bool has_table(ClosingConnection& c, const std::string& name) {
  return c.query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", {name})
      .has_value();
}

const ColumnShape* find_column(const TableShape& table, const std::string& name) {
  for (const auto& column : table.columns) {
    if (text::equals_ascii_ci(column.name, name)) return &column;
  }
  return nullptr;
}

bool added_by_preparation(const std::string& table, const std::string& column) {
  static const auto added = store::added_columns();
  return std::find(added.begin(), added.end(), std::make_pair(table, column)) != added.end();
}

enum class AddedColumns { may_be_missing, required };

void check_column(const TableShape& own, const ColumnShape& wanted, const ColumnShape& found) {
  const std::string where = "tabulas " + own.name + " kolonnai " + wanted.name;
  if (found.affinity != wanted.affinity) mismatch(where + " ir cits datu tips (" + found.type + ")");
  if (wanted.autoincrement && !found.autoincrement) {
    mismatch("tabulas " + own.name + " kolonna " + wanted.name + " nav INTEGER PRIMARY KEY AUTOINCREMENT");
  }
  bool same_rules = found.not_null == wanted.not_null && found.default_text == wanted.default_text &&
                    found.primary_key_position == wanted.primary_key_position && found.collation == wanted.collation;
  if (!same_rules) mismatch(where + " ir citi nosacījumi");
}

void check_table(ClosingConnection& c, const TableShape& own, AddedColumns added) {
  TableShape found = read_table(c, own.name);
  if (found.type != own.type) mismatch("tabula " + own.name + " nav parasta tabula");
  if (found.without_rowid != own.without_rowid) {
    mismatch("tabula " + own.name + " ir veidota bez rindu numuriem (WITHOUT ROWID)");
  }
  if (found.strict != own.strict) mismatch("tabula " + own.name + " ir STRICT tabula");
  for (const auto& column : found.columns) {
    if (column.hidden != 0) mismatch("tabulā " + own.name + " ir aprēķināta kolonna " + column.name);
  }
  for (const auto& wanted : own.columns) {
    const ColumnShape* column = find_column(found, wanted.name);
    if (column) {
      check_column(own, wanted, *column);
    } else if (added == AddedColumns::required || !added_by_preparation(own.name, wanted.name)) {
      mismatch("tabulā " + own.name + " nav kolonnas " + wanted.name);
    }
  }
  // Columns of its own: the service's saves leave them out, so each must
  // take null or a constant default.
  for (const auto& column : found.columns) {
    if (find_column(own, column.name)) continue;
    if (column.default_text && !is_constant_default(*column.default_text)) {
      mismatch("tabulas " + own.name + " kolonnai " + column.name + " noklusētā vērtība nav konstante");
    }
    if (column.not_null && !column.default_text) {
      mismatch("tabulā " + own.name + " ir lieka obligāta kolonna " + column.name);
    }
  }
  if (has_word(found.words, "CHECK") && !has_word(own.words, "CHECK")) {
    mismatch("tabulā " + own.name + " ir CHECK nosacījums");
  }
  // A column the preparation is still to add brings its reference with it.
  std::vector<Reference> expected;
  for (const auto& reference : own.references) {
    bool columns_there = std::all_of(reference.columns.begin(), reference.columns.end(),
                                     [&](const std::string& column) { return find_column(found, column); });
    if (columns_there || added == AddedColumns::required) expected.push_back(reference);
  }
  if (found.references != expected) mismatch("tabulai " + own.name + " ir citas atsauces uz citām tabulām");
  if (found.unique_keys != own.unique_keys) mismatch("tabulai " + own.name + " ir citi unikalitātes nosacījumi");
}

bool is_service_table(const std::string& name) {
  const auto& tables = service_tables();
  return std::any_of(tables.begin(), tables.end(),
                     [&](const TableShape& table) { return text::equals_ascii_ci(table.name, name); });
}

// Further tables may stay, but none may hold references to the service's
// tables: with foreign keys enforced they would refuse ordinary deletes.
void check_further_tables(ClosingConnection& c) {
  for (const auto& row :
       c.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")) {
    std::string table = text_of(row, "name");
    if (is_service_table(table)) continue;
    for (const auto& reference : c.query("PRAGMA foreign_key_list(" + store::quoted_identifier(table) + ")")) {
      std::string parent = text_of(reference, "table");
      if (is_service_table(parent)) mismatch("tabula " + table + " atsaucas uz tabulu " + lower_ascii(parent));
    }
  }
}

void check_structure(ClosingConnection& c, AddedColumns added) {
  for (const auto& own : service_tables()) {
    // A table beyond the nine is made by the preparation when an older
    // database lacks it.
    if (added == AddedColumns::may_be_missing && !is_required_table(own.name) && !has_table(c, own.name)) continue;
    check_table(c, own, added);
  }
  check_further_tables(c);
}

// A connection on the candidate that lets its schema run no code of its own.
ClosingConnection open_distrusted(const fs::path& candidate) {
  ClosingConnection c(candidate);
  sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  return c;
}

// Triggers and views run code on the service's saves and reads; indexes of
// the file's own may refuse saves (a UNIQUE one) or run expressions. The
// automatic indexes of constraints have no SQL text and stay.
void drop_foreign_objects(ClosingConnection& c) {
  struct Found {
    std::string type;
    std::string name;
  };
  std::vector<Found> objects;
  for (const auto& row : c.query("SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view') OR (type = "
                                 "'index' AND sql IS NOT NULL) "
                                 "ORDER BY CASE type WHEN 'trigger' THEN 0 WHEN 'view' THEN 1 ELSE 2 END")) {
    objects.push_back({text_of(row, "type"), text_of(row, "name")});
  }
  for (const auto& object : objects) {
    std::string kind = object.type == "trigger" ? "TRIGGER" : object.type == "view" ? "VIEW" : "INDEX";
    c.execute("DROP " + kind + " IF EXISTS " + store::quoted_identifier(object.name));
  }
}

void use_rollback_journal(ClosingConnection& c) {
  auto mode = c.query_one("PRAGMA journal_mode=DELETE");
  if (!mode || text::lower_ascii(text_of(*mode, "journal_mode")) != "delete") {
    throw invalid_input("Rezerves kopijas datubāzi neizdevās pārslēgt uz KORVO žurnāla režīmu.");
  }
}

}  // namespace

void prepare_replacement(const fs::path& candidate) {
  {
    ClosingConnection c = open_distrusted(candidate);
    use_rollback_journal(c);
    drop_foreign_objects(c);
    // The preparation must find what it works on; what it adds may be missing.
    check_structure(c, AddedColumns::may_be_missing);
    c.commit();
  }
  store::init_db(candidate);
  ClosingConnection c = open_distrusted(candidate);
  check_structure(c, AddedColumns::required);
  c.commit();
}

}  // namespace korvo::data_safety
