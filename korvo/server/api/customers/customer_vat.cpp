// What a customer is for VAT: its VAT number and whether it is a
// registered VAT payer, kept beside the register (customer_vat).
#include "common_core/core/error.hpp"
#include "korvo/server/api/customers/customers_api.hpp"
#include "korvo/server/document_rules/party_fields.hpp"

namespace korvo::api {
namespace {

// Reads and stores a customer's VAT number and payer flag in customer_vat, a table that may hold
// no row for a customer. vat_object fills in an empty number and false for that case, so both
// routes treat a missing row as stored defaults. The PUT route validates the body first, merges it
// over the current values, checks the merged pair, writes it whole and answers from a fresh read.
constexpr const char* NO_CUSTOMER = "Klients nav atrasts.";

bool customer_exists(store::ClosingConnection& c, std::int64_t id) {
  return c.query_one("SELECT 1 FROM customers WHERE id = ?", {id}).has_value();
}

Json vat_object(store::ClosingConnection& c, std::int64_t id) {
  Json shown{{"customer_id", id}, {"vat_number", ""}, {"vat_payer", false}};
  c.each_row("SELECT vat_number, vat_payer FROM customer_vat WHERE customer_id = ?", {id},
             [&](const store::RowView& row) {
               shown["vat_number"] = std::string(row.text(0));
               // The type is checked before the value is read, so a NULL or text flag counts as
               // not a payer.
               shown["vat_payer"] = row.type(1) == store::RowView::Type::integer && row.integer(1) != 0;
             });
  return shown;
}

}  // namespace

void get_customer_vat(const store::Database& db, H& h, const RouteParams& params, const Json&) {
  std::optional<std::int64_t> id = params.id_if_fits();
  std::optional<Json> shown;
  // An id that does not fit leaves shown empty without a database block, and ends in the same
  // refusal as an unknown customer.
  if (id) {
    shown = store::with_block(db, [&](store::ClosingConnection& c) -> std::optional<Json> {
      c.begin_read();
      if (!customer_exists(c, *id)) return std::nullopt;
      return vat_object(c, *id);
    });
  }
  if (!shown) throw not_found(NO_CUSTOMER);
  h.send_json(*shown);
}

void put_customer_vat(const store::Database& db, H& h, const RouteParams& params, const Json& body) {
  if (!body.is_object()) throw invalid_input("Pieprasījuma saturam jābūt JSON objektam.");
  std::optional<std::string> vat_number;
  if (body.contains("vat_number")) {
    if (!body["vat_number"].is_string()) throw invalid_input("Laukā \"vat_number\" jābūt tekstam.", "vat_number");
    try {
      vat_number = rules::party::customer_vat_number(body["vat_number"].get_ref<const std::string&>());
    } catch (const Error& refusal) {
      throw refusal.about("vat_number");
    }
  }
  std::optional<bool> vat_payer;
  if (body.contains("vat_payer")) {
    if (!body["vat_payer"].is_boolean()) throw invalid_input("Laukā \"vat_payer\" jābūt true vai false.", "vat_payer");
    vat_payer = body["vat_payer"].get<bool>();
  }
  std::optional<std::int64_t> id = params.id_if_fits();
  Json shown = store::with_block(db, [&](store::ClosingConnection& c) {
    if (!id || !customer_exists(c, *id)) throw not_found(NO_CUSTOMER);
    Json current = vat_object(c, *id);
    std::string number = vat_number.value_or(current["vat_number"].get<std::string>());
    bool payer = vat_payer.value_or(current["vat_payer"].get<bool>());
    // A registered VAT payer is named by its VAT number.
    if (payer && number.empty()) {
      throw invalid_input("PVN maksātājam norādi PVN maksātāja numuru.", "vat_number");
    }
    // An empty body object also gets here and writes the current values back, which creates the
    // row if there was none.
    c.execute(
        "INSERT INTO customer_vat(customer_id, vat_number, vat_payer) VALUES(?, ?, ?) "
        "ON CONFLICT(customer_id) DO UPDATE SET vat_number = excluded.vat_number, vat_payer = excluded.vat_payer",
        {*id, number, payer ? 1 : 0});
    return vat_object(c, *id);
  });
  h.send_json(shown);
}

}  // namespace korvo::api
