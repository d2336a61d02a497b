// What a catalog group or entry is for VAT: construction work (reverse
// charged for a VAT payer) and an entry's reduced rate, kept beside the
// catalog (catalog_group_vat, catalog_vat).
#include <algorithm>
#include <iterator>

#include "common_core/core/error.hpp"
#include "korvo/server/api/invoices/invoices_api.hpp"

namespace korvo::api {
namespace {

using http::Json;

// The rates an entry may carry instead of its record's: the standard and
// the two reduced ones; "" for none.
constexpr const char* ENTRY_RATES[] = {"", "21", "12", "5"};

// The table name is joined into the SQL because a name can't be bound as a parameter, so callers
// must pass a literal, as those here do.
bool exists(store::ClosingConnection& c, const char* table, std::int64_t id) {
  return c.query_one(std::string("SELECT 1 FROM ") + table + " WHERE id = ?", {id}).has_value();
}

// Null and text columns count as false.
bool flag(const store::RowView& row, int column) {
  return row.type(column) == store::RowView::Type::integer && row.integer(column) != 0;
}

// Absent and false are different answers: nullopt lets a PUT keep the stored mark, while false
// clears it. A value that is not a JSON boolean, such as 1, is refused.
std::optional<bool> construction_of(const Json& body) {
  if (!body.contains("construction")) return std::nullopt;
  if (!body["construction"].is_boolean()) {
    throw invalid_input("Laukā \"construction\" jābūt true vai false.", "construction");
  }
  return body["construction"].get<bool>();
}

// Starts from the defaults and overwrites them only if a catalog_vat row exists, so an entry
// without a row shows false and "". put_catalog_vat relies on this for the values it merges into a
// first write.
Json entry_object(store::ClosingConnection& c, std::int64_t id) {
  Json shown{{"catalog_id", id}, {"construction", false}, {"vat_rate", ""}};
  c.each_row("SELECT construction, vat_rate FROM catalog_vat WHERE catalog_id = ?", {id},
             [&](const store::RowView& row) {
               shown["construction"] = flag(row, 0);
               shown["vat_rate"] = std::string(row.text(1));
             });
  return shown;
}

// As entry_object: a group without a row shows construction false.
Json group_object(store::ClosingConnection& c, std::int64_t id) {
  Json shown{{"group_id", id}, {"construction", false}};
  c.each_row("SELECT construction FROM catalog_group_vat WHERE group_id = ?", {id},
             [&](const store::RowView& row) { shown["construction"] = flag(row, 0); });
  return shown;
}

// Shared by both GET routes; `show` builds the object once the row in `table` is known to exist.
// An id that does not fit and an id without a row both leave `shown` empty and end in the same
// not_found.
template <class Show>
void send_read(const store::Database& db, http::H& h, const http::RouteParams& params, const char* table,
               const char* missing, Show show) {
  std::optional<std::int64_t> id = params.id_if_fits();
  std::optional<Json> shown;
  if (id) {
    shown = store::with_block(db, [&](store::ClosingConnection& c) -> std::optional<Json> {
      c.begin_read();
      if (!exists(c, table, *id)) return std::nullopt;
      return show(c, *id);
    });
  }
  if (!shown) throw not_found(missing);
  h.send_json(*shown);
}

}  // namespace

void get_catalog_vat(const store::Database& db, http::H& h, const http::RouteParams& params, const Json&) {
  send_read(db, h, params, "catalog", "Kataloga ieraksts nav atrasts.", entry_object);
}

// Checks the body before it looks for the entry, so a bad field is refused even when the id is
// unknown. Fields the body leaves out keep their stored values.
void put_catalog_vat(const store::Database& db, http::H& h, const http::RouteParams& params, const Json& body) {
  if (!body.is_object()) throw invalid_input("Pieprasījuma saturam jābūt JSON objektam.");
  std::optional<bool> construction = construction_of(body);
  std::optional<std::string> rate;
  if (body.contains("vat_rate")) {
    const Json& given = body["vat_rate"];
    // Both "21" and 21 are accepted, as dump() turns the integer into "21". Other types, such as
    // 21.0 or null, become "?", which is not in ENTRY_RATES and so fails the check below.
    std::string text = given.is_string() ? given.get<std::string>() : given.is_number_integer() ? given.dump() : "?";
    if (std::find(std::begin(ENTRY_RATES), std::end(ENTRY_RATES), text) == std::end(ENTRY_RATES)) {
      throw invalid_input("Kataloga ieraksta PVN likme ir 21, 12 vai 5 (vai tukša: darba likme).", "vat_rate");
    }
    rate = text;
  }
  std::optional<std::int64_t> id = params.id_if_fits();
  Json shown = store::with_block(db, [&](store::ClosingConnection& c) {
    if (!id || !exists(c, "catalog", *id)) throw not_found("Kataloga ieraksts nav atrasts.");
    Json current = entry_object(c, *id);
    // Inserts the row or updates it in place. With construction stored as true, a body of
    // {"vat_rate": 12} writes 1 and "12"; the stored mark comes from `current`.
    c.execute(
        "INSERT INTO catalog_vat(catalog_id, construction, vat_rate) VALUES(?, ?, ?) ON CONFLICT(catalog_id) DO "
        "UPDATE SET construction = excluded.construction, vat_rate = excluded.vat_rate",
        {*id, construction.value_or(current["construction"].get<bool>()) ? 1 : 0,
         rate.value_or(current["vat_rate"].get<std::string>())});
    return entry_object(c, *id);
  });
  h.send_json(shown);
}

void get_catalog_group_vat(const store::Database& db, http::H& h, const http::RouteParams& params, const Json&) {
  send_read(db, h, params, "catalog_groups", "Kataloga grupa nav atrasta.", group_object);
}

void put_catalog_group_vat(const store::Database& db, http::H& h, const http::RouteParams& params, const Json& body) {
  if (!body.is_object()) throw invalid_input("Pieprasījuma saturam jābūt JSON objektam.");
  std::optional<bool> construction = construction_of(body);
  std::optional<std::int64_t> id = params.id_if_fits();
  Json shown = store::with_block(db, [&](store::ClosingConnection& c) {
    if (!id || !exists(c, "catalog_groups", *id)) throw not_found("Kataloga grupa nav atrasta.");
    // The same insert or update as for an entry; without "construction" in the body the stored
    // mark, or false if there is none, is written again.
    c.execute(
        "INSERT INTO catalog_group_vat(group_id, construction) VALUES(?, ?) ON CONFLICT(group_id) DO "
        "UPDATE SET construction = excluded.construction",
        {*id, construction.value_or(group_object(c, *id)["construction"].get<bool>()) ? 1 : 0});
    return group_object(c, *id);
  });
  h.send_json(shown);
}

}  // namespace korvo::api
