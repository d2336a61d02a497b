// The firm routes: one reader per key, all keys checked before any is
// stored.
#include "korvo/server/api/firm/firm_api.hpp"

#include <utility>

#include "common_core/core/error.hpp"
#include "korvo/server/document_rules/document_fields.hpp"
#include "korvo/server/document_rules/party_fields.hpp"
#include "korvo/server/store/settings.hpp"

namespace korvo::api {
namespace {

using http::Json;

using rules::firm_fields;

// Looks up one setting for each entry of firm_fields() over the caller's connection, so put_firm
// can read its own writes back.
Json firm_object(store::ClosingConnection& c) {
  Json firm = Json::object();
  for (const auto& field : firm_fields()) firm[field.name] = store::setting(c, field.name);
  return firm;
}

}  // namespace

// Built from firm_fields() on the first call and kept for the life of the program, so the returned
// reference stays valid.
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
    // Starts the read before the lookups, since the object takes one query per key.
    c.begin_read();
    return firm_object(c);
  });
  h.send_json(firm);
}

void put_firm(const store::Database& db, http::H& h, const http::RouteParams&, const Json& body) {
  // Reads the whole body before the database block is entered: a refused field throws here, with
  // nothing written.
  std::vector<std::pair<std::string, std::string>> changes = rules::party::read_fields(firm_fields(), body);
  Json firm = store::with_block(db, [&](store::ClosingConnection& c) {
    for (const auto& [key, value] : changes) store::set_setting(c, key, value);
    // Reads every key back, so the answer also holds those the body left out.
    return firm_object(c);
  });
  h.send_json(firm);
}

}  // namespace korvo::api
