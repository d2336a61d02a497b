// The checks of the rows of the service's own tables and settings keys: a
// table of column readers, row rules and references per table.
#include "korvo/server/data_safety/own_rows.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "common_core/core/decimal.hpp"
#include "common_core/core/error.hpp"
#include "common_core/core/invoice_totals.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/document_rules/document_fields.hpp"
#include "korvo/server/document_rules/party_fields.hpp"
#include "korvo/server/document_rules/signature_image.hpp"
#include "korvo/server/store/identifiers.hpp"
#include "korvo/server/store/invoice_numbers.hpp"

namespace korvo::data_safety {

using json::Json;

namespace {

// The settings keys whose rows the nine tables' rules take as they are.
constexpr std::array<std::string_view, 5> SETTINGS_KEYS = {"installation_code", "profile_name", "vat_rate",
                                                           "mechanism_rate", "transport_base"};

// A row's value as the readers of the routes take a request's member.
Json json_of(const RowValue& value) {
  return std::visit([](const auto& held) { return Json(held); }, value);
}

// A refusal of one value, before the table and row are known.
struct ValueRefused {
  std::string column;
  std::string reason;
};

[[noreturn]] void refuse(const std::string& column, const std::string& reason) { throw ValueRefused{column, reason}; }

// The row being checked: its values by column name (compared as SQLite
// compares column names), each readable and replaceable.
class RowValues {
 public:
  RowValues(const std::vector<std::string>& columns, std::vector<RowValue>& values)
      : columns_(columns), values_(values) {}

  // The index of `column`, if the document lists it.
  std::optional<std::size_t> find(std::string_view column) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (text::equals_ascii_ci(columns_[i], column)) return i;
    }
    return std::nullopt;
  }
  // The value of `column`; nullopt when the column is not listed or null.
  std::optional<Json> get(std::string_view column) const {
    auto at = find(column);
    if (!at || std::holds_alternative<std::nullptr_t>(values_[*at])) return std::nullopt;
    return json_of(values_[*at]);
  }
  void set(std::string_view column, RowValue value) { values_[*find(column)] = std::move(value); }
  // The column's name as the document writes it.
  const std::string& name(std::string_view column) const { return columns_[*find(column)]; }

 private:
  const std::vector<std::string>& columns_;
  std::vector<RowValue>& values_;
};

// Runs `read` on the value of `column` (when it is there and not null) and
// stores what it gives; its refusal names the column.
void read_column(RowValues& row, std::string_view column, const rules::party::Field::Reader& read) {
  std::optional<Json> value = row.get(column);
  if (!value) return;
  const std::string& name = row.name(column);
  try {
    row.set(column, read(*value, std::string(column)));
  } catch (const Error& refusal) {
    refuse(name, refusal.what());
  }
}

void read_fields(RowValues& row, const std::vector<rules::party::Field>& fields) {
  for (const auto& field : fields) read_column(row, field.name, field.read);
}

void check_customer(RowValues& row) {
  read_fields(row, rules::customer_fields());
  if (std::optional<Json> name = row.get("name")) {
    try {
      rules::check_customer_name(name->get_ref<const std::string&>());
    } catch (const Error& refusal) {
      refuse(row.name("name"), refusal.what());
    }
  }
}

void check_signature(RowValues& row) {
  read_column(row, "role", [](const Json& value, const std::string& key) {
    if (!value.is_string()) throw invalid_input("Laukā \"" + key + "\" jābūt tekstam.");
    return rules::checked_signature_role(text::strip(value.get_ref<const std::string&>()));
  });
  read_column(row, "signer_name",
              [](const Json& value, const std::string&) { return rules::checked_signer_name(value); });
  std::optional<Json> width = row.get("width");
  std::optional<Json> height = row.get("height");
  std::optional<Json> strokes = row.get("strokes");
  if (!width || !height || !strokes) return;  // the schema refuses a missing one
  rules::SignatureImage image;
  auto read_side = [&](std::string_view column, const Json& side) {
    try {
      return rules::read_pad_side(&side);
    } catch (const Error& refusal) {
      refuse(row.name(column), refusal.what());
    }
  };
  image.width = read_side("width", *width);
  image.height = read_side("height", *height);
  try {
    // The image is stored as the compact JSON text of its strokes.
    if (!strokes->is_string()) throw invalid_input("Paraksta attēls nav korekts: svītrām jābūt JSON tekstam.");
    Json body{{"width", image.width}, {"height", image.height}, {"strokes", nullptr}};
    try {
      body["strokes"] = json::parse(strokes->get_ref<const std::string&>());
    } catch (const json::ParseError& error) {
      throw invalid_input(std::string("Paraksta attēls nav korekts: svītras nav derīgs JSON: ") + error.what());
    }
    image = rules::read_signature_image(body);
  } catch (const Error& refusal) {
    refuse(row.name("strokes"), refusal.what());
  }
  row.set("width", std::int64_t{image.width});
  row.set("height", std::int64_t{image.height});
  row.set("strokes", json::dump_compact(image.strokes));
}

// A reader of a text that is one of `allowed`.
rules::party::Field::Reader one_of(std::vector<std::string> allowed) {
  return [allowed = std::move(allowed)](const Json& value, const std::string&) {
    if (value.is_string() && std::find(allowed.begin(), allowed.end(), value.get<std::string>()) != allowed.end()) {
      return value.get<std::string>();
    }
    std::string listed;
    for (const std::string& text : allowed) listed += (listed.empty() ? "" : ", ") + text;
    throw invalid_input("jābūt vienam no: " + listed + ".");
  };
}

// A decimal number written as text, as the invoices keep their amounts.
std::string decimal_text(const Json& value, const std::string&) {
  std::optional<core::Decimal> number =
      value.is_string() ? core::Decimal::parse(value.get<std::string>()) : std::optional<core::Decimal>();
  if (!number || !number->is_finite()) throw invalid_input("jābūt decimālskaitlim tekstā, piemēram, \"12.50\".");
  return value.get<std::string>();
}

const std::vector<std::string> INVOICE_KINDS = {store::invoice_kind_text(store::InvoiceKind::invoice),
                                                store::invoice_kind_text(store::InvoiceKind::credit_note)};

void check_invoice_series(RowValues& row) { read_column(row, "kind", one_of(INVOICE_KINDS)); }

void check_invoice(RowValues& row) {
  read_column(row, "kind", one_of(INVOICE_KINDS));
  for (const char* column : {"line_total", "tax_total", "total"}) read_column(row, column, decimal_text);
}

void check_invoice_line(RowValues& row) {
  read_column(row, "source", one_of({"item", "machinery", "work_coefficient", "transport", "expense"}));
  read_column(row, "vat_category", [](const Json& value, const std::string&) {
    if (!value.is_string() || !core::vat_category_of(value.get<std::string>())) {
      throw invalid_input("jābūt PVN kategorijai S, AE, E, Z vai O.");
    }
    return value.get<std::string>();
  });
  for (const char* column : {"quantity", "unit_price", "net_amount", "vat_rate"}) {
    read_column(row, column, decimal_text);
  }
}

void check_customer_vat(RowValues& row) {
  read_column(row, "vat_number", [](const Json& value, const std::string& key) {
    if (!value.is_string()) throw invalid_input("Laukā \"" + key + "\" jābūt tekstam.");
    return rules::party::customer_vat_number(value.get_ref<const std::string&>());
  });
}

void check_invoice_payment(RowValues& row) { read_column(row, "amount", decimal_text); }

void check_catalog_vat(RowValues& row) { read_column(row, "vat_rate", one_of({"", "21", "12", "5"})); }

const rules::party::Field* firm_field(std::string_view key) {
  for (const auto& field : rules::firm_fields()) {
    if (field.name == key) return &field;
  }
  return nullptr;
}

// The firm's keys pass their readers; keys the service does not know stay
// as they are, within bounds; the calculation's and the profile's keys
// keep the nine tables' rules.
void check_setting(RowValues& row) {
  std::optional<Json> key = row.get("key");
  if (!key || !key->is_string()) return;
  const std::string& name = key->get_ref<const std::string&>();
  if (std::find(SETTINGS_KEYS.begin(), SETTINGS_KEYS.end(), name) != SETTINGS_KEYS.end()) return;
  if (const rules::party::Field* field = firm_field(name)) {
    read_column(row, "value",
                [field](const Json& value, const std::string&) { return field->read(value, field->name); });
    return;
  }
  if (name.size() > MAX_UNKNOWN_SETTING_KEY_BYTES) {
    refuse(row.name("key"),
           "iestatījuma nosaukums ir garāks par " + std::to_string(MAX_UNKNOWN_SETTING_KEY_BYTES) + " baitiem.");
  }
  std::optional<Json> value = row.get("value");
  if (value && value->is_string() && value->get_ref<const std::string&>().size() > MAX_UNKNOWN_SETTING_VALUE_BYTES) {
    refuse(row.name("value"), "nezināma iestatījuma vērtība ir garāka par " +
                                  std::to_string(MAX_UNKNOWN_SETTING_VALUE_BYTES) + " baitiem.");
  }
}

// A column that names a row of another table, and the words for a row
// that is not there (the routes' own).
struct Reference {
  std::string_view column;
  std::string_view parent;
  std::string_view missing;
};

constexpr Reference TO_WORK{"work_id", "works", "Darbs nav atrasts."};
constexpr Reference TO_CUSTOMER{"customer_id", "customers", "Klients nav atrasts."};
constexpr Reference TO_OBJECT{"object_id", "objects", "Objekts nav atrasts."};

constexpr Reference TO_CATALOG_ENTRY{"catalog_id", "catalog", "Kataloga ieraksts nav atrasts."};
constexpr Reference TO_CATALOG_GROUP{"group_id", "catalog_groups", "Kataloga grupa nav atrasta."};
constexpr Reference TO_INVOICE{"invoice_id", "invoices", "Rēķins nav atrasts."};
constexpr Reference TO_CORRECTED{"corrects_invoice_id", "invoices", "Rēķins nav atrasts."};
constexpr Reference TO_SERIES{"series_id", "invoice_series", "Rēķinu sērija nav atrasta."};

struct TableRules {
  std::string_view table;
  std::function<void(RowValues&)> check_row;
  std::vector<Reference> references;
};

const std::vector<TableRules>& table_rules() {
  static const std::vector<TableRules> rules = {
      {"settings", check_setting, {}},
      {"customers", check_customer, {}},
      {"customer_objects", nullptr, {TO_CUSTOMER, TO_OBJECT}},
      {"work_customers", nullptr, {TO_WORK, TO_CUSTOMER}},
      // A signature keeps the customer the record named when it was given,
      // with no reference: a customer removed later must not take it away.
      {"signatures", check_signature, {TO_WORK}},
      // An invoice names its records and customer without a reference: it
      // is its own copy of what it billed.
      {"invoice_series", check_invoice_series, {}},
      {"invoices", check_invoice, {TO_SERIES, TO_CORRECTED}},
      {"invoice_lines", check_invoice_line, {TO_INVOICE}},
      {"invoice_works", nullptr, {TO_INVOICE}},
      {"invoice_payments", check_invoice_payment, {TO_INVOICE}},
      {"customer_vat", check_customer_vat, {TO_CUSTOMER}},
      {"catalog_group_vat", nullptr, {TO_CATALOG_GROUP}},
      {"catalog_vat", check_catalog_vat, {TO_CATALOG_ENTRY}},
  };
  return rules;
}

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

class TableCheck : public OwnRowCheck {
 public:
  TableCheck(store::ClosingConnection& c, const TableRules& rules, const std::vector<std::string>& columns)
      : db_(c.handle()), rules_(rules), columns_(columns) {
    for (const auto& reference : rules.references) {
      std::string table = store::quoted_identifier(rules.table);
      std::string column = store::quoted_identifier(reference.column);
      // As a foreign key holds: null, or the id of a parent row.
      std::string sql = "SELECT 1 FROM " + table + " WHERE rowid = ?1 AND (" + column +
                        " IS NULL OR EXISTS (SELECT 1 FROM " + store::quoted_identifier(reference.parent) +
                        " WHERE id = " + table + "." + column + "))";
      sqlite3_stmt* handle = nullptr;
      int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &handle, nullptr);
      references_.emplace_back(handle);
      if (rc != SQLITE_OK) store::raise_sqlite_error(db_, rc);
    }
  }

  void before_insert(std::size_t position, std::vector<RowValue>& values) override {
    if (!rules_.check_row) return;
    RowValues row(columns_, values);
    try {
      rules_.check_row(row);
    } catch (const ValueRefused& refused) {
      fail(position, refused.column, refused.reason);
    }
  }

  void after_insert(std::size_t position, std::int64_t rowid) override {
    for (std::size_t i = 0; i < references_.size(); ++i) {
      sqlite3_stmt* statement = references_[i].get();
      sqlite3_reset(statement);
      sqlite3_bind_int64(statement, 1, rowid);
      int rc = sqlite3_step(statement);
      sqlite3_reset(statement);
      if (rc == SQLITE_ROW) continue;
      if (rc != SQLITE_DONE) store::raise_sqlite_error(db_, rc);
      const Reference& reference = rules_.references[i];
      fail(position, std::string(reference.column), std::string(reference.missing));
    }
  }

 private:
  [[noreturn]] void fail(std::size_t position, const std::string& column, const std::string& reason) const {
    throw invalid_input("Tabulas " + std::string(rules_.table) + " " + std::to_string(position) +
                        ". ieraksta kolonna \"" + column + "\": " + reason);
  }

  sqlite3* db_;
  const TableRules& rules_;
  const std::vector<std::string>& columns_;
  std::vector<Statement> references_;
};

}  // namespace

std::unique_ptr<OwnRowCheck> OwnRowCheck::for_table(store::ClosingConnection& c, const std::string& table,
                                                    const std::vector<std::string>& columns) {
  for (const auto& rules : table_rules()) {
    if (rules.table == table) return std::make_unique<TableCheck>(c, rules, columns);
  }
  return nullptr;
}

}  // namespace korvo::data_safety
