// init_db: schema creation (the nine tables, then those of the customer's
// document and of the invoices), column migrations, id sequences raised
// above the references of orphaned child rows, groups for older catalog
// rows, default settings and the search index of the work records, in one
// connection block.
#include "korvo/server/store/init_db.hpp"

#include <algorithm>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cctype>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "common_core/core/text.hpp"
#include "common_core/platform/files.hpp"
#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/document_numbers.hpp"
#include "korvo/server/store/local_time.hpp"
#include "korvo/server/store/settings.hpp"
#include "korvo/server/store/work_search_index.hpp"
#include "korvo/server/store/work_totals.hpp"

namespace korvo::store {
namespace {

constexpr std::string_view SCHEMA = R"sql(
PRAGMA foreign_keys=ON;
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS objects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS workers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS catalog_groups (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  prefix TEXT NOT NULL UNIQUE COLLATE NOCASE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS catalog (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  code TEXT NOT NULL UNIQUE COLLATE NOCASE,
  group_id INTEGER REFERENCES catalog_groups(id),
  group_name TEXT NOT NULL,
  name TEXT NOT NULL,
  unit TEXT NOT NULL,
  price REAL NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1,
  use_count INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS works (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  document_id TEXT NOT NULL UNIQUE,
  revision INTEGER NOT NULL DEFAULT 1,
  work_date TEXT NOT NULL,
  address TEXT NOT NULL,
  notes TEXT NOT NULL DEFAULT '',
  work_coefficient REAL NOT NULL DEFAULT 1.0,
  transport_coefficient REAL NOT NULL DEFAULT 1.0,
  transport_price REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS work_workers (
  work_id INTEGER NOT NULL REFERENCES works(id) ON DELETE CASCADE,
  worker_name TEXT NOT NULL,
  PRIMARY KEY (work_id, worker_name)
);
CREATE TABLE IF NOT EXISTS work_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  work_id INTEGER NOT NULL REFERENCES works(id) ON DELETE CASCADE,
  catalog_id INTEGER REFERENCES catalog(id),
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  unit TEXT NOT NULL,
  quantity REAL NOT NULL,
  unit_price REAL NOT NULL,
  mechanism INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS work_expenses (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  work_id INTEGER NOT NULL REFERENCES works(id) ON DELETE CASCADE,
  description TEXT NOT NULL,
  amount REAL NOT NULL
);
)sql";

// The tables of the customer's document, after the nine: the customer
// register, the objects where the firm works for each customer, the
// customer a work record names, and the signatures given for a record (one
// per role; the UNIQUE key also serves the reads by record). A signature
// keeps the customer the record named when it was given (NULL: none), with
// no reference to the register: a customer removed later must not take the
// fact away.
constexpr std::string_view DOCUMENT_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS customers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  reg_number TEXT NOT NULL DEFAULT '',
  personal_code TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS customer_objects (
  customer_id INTEGER NOT NULL REFERENCES customers(id) ON DELETE CASCADE,
  object_id INTEGER NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  PRIMARY KEY (customer_id, object_id)
);
CREATE TABLE IF NOT EXISTS work_customers (
  work_id INTEGER PRIMARY KEY REFERENCES works(id) ON DELETE CASCADE,
  customer_id INTEGER NOT NULL REFERENCES customers(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS signatures (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  work_id INTEGER NOT NULL REFERENCES works(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  signer_name TEXT NOT NULL,
  signed_at TEXT NOT NULL,
  revision INTEGER NOT NULL,
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  strokes TEXT NOT NULL,
  customer_id INTEGER,
  UNIQUE (work_id, role)
);
)sql";

// The tables of the invoices, after those of the customer's document. An
// invoice keeps its own copy of what it bills (parties, lines, amounts as
// exact decimal texts), so a later change of a record, a price or a
// customer never changes it; its records and customer are named without a
// reference for the same reason. A credit note's line names the line of the
// corrected invoice it credits (credited_position). A series hands out its
// numbers one by one in the transaction that stores the invoice, so they
// have no gaps. What a customer is for VAT (its VAT number, whether it is a
// registered VAT payer) is kept beside the register, and what a catalog
// group or entry is for VAT (construction work, a reduced rate) beside the
// catalog, whose rows and answers stay as they were.
constexpr std::string_view INVOICE_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS invoice_series (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  prefix TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  last_number INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS invoices (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  series_id INTEGER NOT NULL REFERENCES invoice_series(id),
  number TEXT NOT NULL UNIQUE,
  issue_date TEXT NOT NULL,
  supply_from TEXT NOT NULL DEFAULT '',
  supply_to TEXT NOT NULL DEFAULT '',
  payment_days INTEGER NOT NULL DEFAULT 0,
  due_date TEXT NOT NULL DEFAULT '',
  buyer_reference TEXT NOT NULL DEFAULT '',
  order_reference TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  customer_id INTEGER,
  seller_name TEXT NOT NULL DEFAULT '',
  seller_reg_number TEXT NOT NULL DEFAULT '',
  seller_vat_number TEXT NOT NULL DEFAULT '',
  seller_address TEXT NOT NULL DEFAULT '',
  seller_email TEXT NOT NULL DEFAULT '',
  seller_iban TEXT NOT NULL DEFAULT '',
  seller_bank TEXT NOT NULL DEFAULT '',
  buyer_name TEXT NOT NULL DEFAULT '',
  buyer_reg_number TEXT NOT NULL DEFAULT '',
  buyer_vat_number TEXT NOT NULL DEFAULT '',
  buyer_address TEXT NOT NULL DEFAULT '',
  buyer_email TEXT NOT NULL DEFAULT '',
  line_total TEXT NOT NULL,
  tax_total TEXT NOT NULL,
  total TEXT NOT NULL,
  corrects_invoice_id INTEGER REFERENCES invoices(id),
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS invoice_lines (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  work_id INTEGER,
  source TEXT NOT NULL,
  name TEXT NOT NULL,
  unit TEXT NOT NULL DEFAULT '',
  quantity TEXT NOT NULL,
  unit_price TEXT NOT NULL,
  net_amount TEXT NOT NULL,
  vat_category TEXT NOT NULL,
  vat_rate TEXT NOT NULL,
  credited_position INTEGER,
  UNIQUE (invoice_id, position)
);
CREATE TABLE IF NOT EXISTS invoice_works (
  invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
  work_id INTEGER NOT NULL,
  document_id TEXT NOT NULL DEFAULT '',
  work_date TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (invoice_id, work_id)
);
CREATE INDEX IF NOT EXISTS invoice_works_work_id ON invoice_works(work_id);
CREATE TABLE IF NOT EXISTS invoice_payments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
  paid_on TEXT NOT NULL,
  amount TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS customer_vat (
  customer_id INTEGER PRIMARY KEY REFERENCES customers(id) ON DELETE CASCADE,
  vat_number TEXT NOT NULL DEFAULT '',
  vat_payer INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS catalog_group_vat (
  group_id INTEGER PRIMARY KEY REFERENCES catalog_groups(id) ON DELETE CASCADE,
  construction INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS catalog_vat (
  catalog_id INTEGER PRIMARY KEY REFERENCES catalog(id) ON DELETE CASCADE,
  construction INTEGER NOT NULL DEFAULT 0,
  vat_rate TEXT NOT NULL DEFAULT ''
);
)sql";

// Columns of works added after its first version, in the order they are added.
const std::vector<std::pair<std::string, std::string>> MIGRATION_COLUMNS = {
    {"vat_rate", "REAL NOT NULL DEFAULT 21"},        {"mechanism_rate", "REAL NOT NULL DEFAULT 6"},
    {"service_base", "REAL NOT NULL DEFAULT 0"},     {"expense_total", "REAL NOT NULL DEFAULT 0"},
    {"mechanism_amount", "REAL NOT NULL DEFAULT 0"}, {"work_coefficient_amount", "REAL NOT NULL DEFAULT 0"},
    {"transport_amount", "REAL NOT NULL DEFAULT 0"}, {"subtotal", "REAL NOT NULL DEFAULT 0"},
    {"vat_amount", "REAL NOT NULL DEFAULT 0"},       {"total", "REAL NOT NULL DEFAULT 0"},
};

// Child-key indexes: without them every per-record read of items and
// expenses, every cascading delete, and the highest catalog entry items
// name (read at every start) scan the whole child table. The
// list reads its pages in date or total order through the next two; the
// counts and sums of a period come from the last one alone.
constexpr std::string_view CHILD_INDEXES = R"sql(
CREATE INDEX IF NOT EXISTS work_items_work_id ON work_items(work_id);
CREATE INDEX IF NOT EXISTS work_expenses_work_id ON work_expenses(work_id);
CREATE INDEX IF NOT EXISTS works_work_date ON works(work_date, id);
CREATE INDEX IF NOT EXISTS work_items_catalog_id ON work_items(catalog_id);
CREATE INDEX IF NOT EXISTS works_total ON works(total, id);
CREATE INDEX IF NOT EXISTS works_work_date_total ON works(work_date, total);
)sql";

std::set<std::string> column_names(ClosingConnection& c, const std::string& table) {
  std::set<std::string> names;
  for (const auto& row : c.query("PRAGMA table_info(" + table + ")")) names.insert(row["name"].get<std::string>());
  return names;
}

void add_missing_columns(ClosingConnection& c) {
  auto works_columns = column_names(c, "works");
  for (const auto& [name, definition] : MIGRATION_COLUMNS) {
    if (!works_columns.count(name)) c.execute("ALTER TABLE works ADD COLUMN " + name + " " + definition);
  }
  if (!column_names(c, "workers").count("active")) {
    c.execute("ALTER TABLE workers ADD COLUMN active INTEGER NOT NULL DEFAULT 1");
  }
  if (!column_names(c, "catalog").count("group_id")) {
    c.execute("ALTER TABLE catalog ADD COLUMN group_id INTEGER REFERENCES catalog_groups(id)");
  }
  if (!column_names(c, "signatures").count("customer_id")) {
    c.execute("ALTER TABLE signatures ADD COLUMN customer_id INTEGER");
  }
}

// Distinct group names (byte by byte) of catalog rows without a group, in the
// order of the first row that carries each. Names that are empty once
// leading and trailing space characters (U+0020, as SQL's TRIM removes them)
// are cut off are left out.
std::vector<std::string> orphan_group_names(ClosingConnection& c) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const auto& row : c.query("SELECT group_name FROM catalog WHERE group_id IS NULL ORDER BY id")) {
    if (!row["group_name"].is_string()) continue;
    const auto& name = row["group_name"].get_ref<const std::string&>();
    if (name.find_first_not_of(' ') == std::string::npos || seen.count(name)) continue;
    seen.insert(name);
    names.push_back(name);
  }
  return names;
}

std::string free_prefix(ClosingConnection& c, const std::string& base) {
  auto taken = [&](const std::string& prefix) {
    return c.query_one("SELECT 1 FROM catalog_groups WHERE prefix = ? COLLATE NOCASE", {prefix}).has_value();
  };
  std::string candidate = base.substr(0, 12);
  for (int n = 2; taken(candidate); ++n) candidate = (base.substr(0, 9) + std::to_string(n)).substr(0, 12);
  return candidate;
}

void group_older_catalog_rows(ClosingConnection& c) {
  for (const auto& name : orphan_group_names(c)) {
    // Explicit collations: an older file may have declared these columns
    // otherwise, and the rules compare names exactly or by ASCII case.
    auto sample =
        c.query_one("SELECT code FROM catalog WHERE group_name = ? COLLATE BINARY ORDER BY id LIMIT 1", {name});
    std::string base = "GR";
    if (sample && sample->at("code").is_string()) base = prefix_base_from_code(sample->at("code").get<std::string>());
    std::string prefix = free_prefix(c, base);
    std::string stamp = now();
    c.execute("INSERT OR IGNORE INTO catalog_groups(name, prefix, created_at, updated_at) VALUES(?, ?, ?, ?)",
              {name, prefix, stamp, stamp});
    auto group = c.query_one("SELECT id FROM catalog_groups WHERE name = ? COLLATE NOCASE ORDER BY id LIMIT 1", {name});
    if (group) {
      c.execute("UPDATE catalog SET group_id = ? WHERE group_id IS NULL AND group_name = ? COLLATE BINARY",
                {group->at("id"), name});
    }
  }
}

// A parent table and the columns of other tables that refer to its ids.
struct IdReferences {
  std::string parent;
  std::vector<std::pair<std::string, std::string>> children;  // table, column
};

const std::vector<IdReferences> ID_REFERENCES = {
    {"works",
     {{"work_workers", "work_id"},
      {"work_items", "work_id"},
      {"work_expenses", "work_id"},
      {"work_customers", "work_id"},
      {"signatures", "work_id"}}},
    {"catalog", {{"work_items", "catalog_id"}, {"catalog_vat", "catalog_id"}}},
    {"catalog_groups", {{"catalog", "group_id"}, {"catalog_group_vat", "group_id"}}},
    {"customers",
     {{"customer_objects", "customer_id"}, {"work_customers", "customer_id"}, {"customer_vat", "customer_id"}}},
    {"objects", {{"customer_objects", "object_id"}}},
    {"invoices",
     {{"invoice_lines", "invoice_id"}, {"invoice_works", "invoice_id"}, {"invoice_payments", "invoice_id"}}},
    {"invoice_series", {{"invoices", "series_id"}}},
};

// An import may keep child rows whose parent does not exist. AUTOINCREMENT
// never hands out an id at or below the table's sqlite_sequence entry, so
// raising that entry above every referenced id keeps a new record from
// adopting such rows (its items, workers, expenses, entries, customer or
// signatures; a new customer or object its links).
void raise_id_sequences(ClosingConnection& c) {
  for (const auto& references : ID_REFERENCES) {
    std::string referenced;
    for (const auto& [table, column] : references.children) {
      if (!referenced.empty()) referenced += " UNION ALL ";
      // IS NOT NULL lets the index skip the rows that name nothing (at
      // every start, however many items have no catalog entry).
      referenced += "SELECT max(" + column + ") AS id FROM " + table + " WHERE " + column + " IS NOT NULL AND typeof(" +
                    column + ") = 'integer'";
    }
    auto highest = c.query_one("SELECT max(id) AS id FROM (" + referenced + ")");
    if (!highest || !highest->at("id").is_number_integer()) continue;
    Json id = highest->at("id");
    auto sequence = c.query_one("SELECT max(seq) AS seq FROM sqlite_sequence WHERE name = ?", {references.parent});
    const Json& seq = sequence->at("seq");
    if (seq.is_null()) {
      c.execute("INSERT INTO sqlite_sequence(name, seq) VALUES(?, ?)", {references.parent, id});
    } else if (!seq.is_number_integer() || seq.get<std::int64_t>() < id.get<std::int64_t>()) {
      c.execute("UPDATE sqlite_sequence SET seq = ? WHERE name = ?", {id, references.parent});
    }
  }
}

void insert_default_settings(ClosingConnection& c) {
  const std::vector<std::pair<std::string, std::string>> defaults = {
      {"installation_code", new_installation_code()},
      {"profile_name", ""},
      {"vat_rate", "21"},
      {"mechanism_rate", "6"},
      {"transport_base", "15"},
  };
  for (const auto& [key, value] : defaults) {
    c.execute("INSERT OR IGNORE INTO settings(key, value) VALUES(?, ?)", {key, value});
  }
  // The code of test installations is never kept in a real one.
  if (setting(c, "installation_code") == "TEST26") set_setting(c, "installation_code", new_installation_code());
}

}  // namespace

std::vector<std::pair<std::string, std::string>> added_columns() {
  std::vector<std::pair<std::string, std::string>> columns;
  for (const auto& column : MIGRATION_COLUMNS) columns.emplace_back("works", column.first);
  columns.emplace_back("workers", "active");
  columns.emplace_back("catalog", "group_id");
  columns.emplace_back("signatures", "customer_id");
  return columns;
}

std::string new_installation_code() {
  boost::uuids::random_generator generator;
  std::string hex = boost::uuids::to_string(generator());
  std::string code = hex.substr(0, 6);
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char ch) { return std::toupper(ch); });
  return code;
}

std::string prefix_base_from_code(std::string_view sample_code) {
  std::string_view raw = sample_code.substr(0, sample_code.find('.'));
  std::string base;
  for (char ch : text::upper(raw)) {
    bool allowed = (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
    if (allowed) base += ch;
  }
  return base.empty() ? "GR" : base;
}

void prepare_database(ClosingConnection& c) {
  c.execute_script(SCHEMA);
  c.execute_script(DOCUMENT_SCHEMA);
  c.execute_script(INVOICE_SCHEMA);
  add_missing_columns(c);
  c.execute_script(CHILD_INDEXES);
  c.execute_script(document_number_indexes());
  // The first data change: it begins the one transaction of the data steps.
  raise_id_sequences(c);
  group_older_catalog_rows(c);
  insert_default_settings(c);
  prepare_work_search(c);
  prepare_work_totals(c);
}

void drop_kept_record_figures(ClosingConnection& c) {
  drop_work_search_triggers(c);
  drop_work_totals_triggers(c);
}

void init_db(const std::filesystem::path& db) {
  // SQLite would create the file with the umask's rights (0644 as a rule),
  // and gives its journal the file's rights: the database of a firm's
  // customers is for its user alone, a new one as well as an older one.
  if (db.has_parent_path()) platform::create_private_directories(db.parent_path());
  platform::create_private_file(db);
  platform::restrict_to_owner(db);
  ClosingConnection c(db);
  prepare_database(c);
  c.commit();
}

}  // namespace korvo::store
