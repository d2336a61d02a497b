// The firm routes: one reader per key, all keys checked before any is
// stored.
#include "korvo/server/api/firm/firm_api.hpp"

#include <utility>

#include "common_core/core/error.hpp"
#include "korvo/server/api/firm/firm_logo.hpp"
#include "korvo/server/api/party_fields/iban.hpp"
#include "korvo/server/api/party_fields/party_fields.hpp"

namespace korvo::api {
namespace {

using http::Json;

// Reads and writes the firm's details through one table that pairs each settings key with the
// function that checks its value. The table drives the key list, the answer object and the reading
// of a request, so an entry added here reaches all three, and its place sets the order of
// firm_keys. A change is read in full before the database block opens, then written and read back
// on the same connection.
const std::vector<party::Field>& firm_fields() {
  using party::text_by;
  using party::text_of_at_most;
  static const std::vector<party::Field> fields = {
      {"firm_name", text_of_at_most(200)},
      {"firm_reg_number", text_of_at_most(40)},
      {"firm_vat_number", text_by(party::vat_number)},
      {"firm_address", text_of_at_most(300)},
      {"firm_bank", text_of_at_most(200)},
      {"firm_iban", text_by(party::checked_iban)},
      {"firm_phone", text_by(party::phone_number)},
      {"firm_email", text_by(party::email_address)},
      {"firm_logo",
       [](const Json& value, const std::string& key) {
         // Tested first because get_ref throws the JSON library's own exception for another type,
         // which would not name the field.
         if (!value.is_string()) throw Error("Laukā \"" + key + "\" jābūt tekstam.");
         return firm::checked_logo(value.get_ref<const std::string&>());
       }},
  };
  return fields;
}

Json firm_object(store::ClosingConnection& c) {
  Json firm = Json::object();
  for (const auto& field : firm_fields()) firm[field.name] = store::setting(c, field.name);
  return firm;
}

}  // namespace

// Built once, on the first call, and kept until the program ends, so callers may hold the
// reference.
const std::vector<std::string>& firm_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> names;
    for (const auto& field : firm_fields()) names.push_back(field.name);
    return names;
  }();
  return keys;
}

void get_firm(const store::Database& db, http::H& h, const http::RouteParams&, const Json&) {
  Json firm = store::with_block(db, [](store::ClosingConnection& c) {
    c.begin_read();
    return firm_object(c);
  });
  h.send_json(firm);
}

void put_firm(const store::Database& db, http::H& h, const http::RouteParams&, const Json& body) {
  std::vector<std::pair<std::string, std::string>> changes = party::read_fields(firm_fields(), body);
  Json firm = store::with_block(db, [&](store::ClosingConnection& c) {
    // A body with no known key leaves this loop nothing to store, and the answer is then the same
    // as a plain read.
    for (const auto& [key, value] : changes) store::set_setting(c, key, value);
    return firm_object(c);
  });
  h.send_json(firm);
}

}  // namespace korvo::api
