// The customer fields and the customer object.
#include "korvo/server/api/customers/customer_record.hpp"

#include "korvo/server/document_rules/document_fields.hpp"
#include "korvo/server/document_rules/party_fields.hpp"

namespace korvo::api {

// Turns rows of customers into the object that routes send, and request bodies into column and
// text pairs. find_customer loads one row and hands it to customer_object, which list routes call
// directly with rows they already hold. find scans the pairs in order and returns a pointer into
// the struct, so the pointer must not outlive the CustomerFields or a change to its columns.
const std::string* CustomerFields::find(const std::string& column) const {
  for (const auto& [name, value] : columns) {
    if (name == column) return &value;
  }
  return nullptr;
}

CustomerFields read_customer_fields(const Json& body) {
  return {rules::party::read_fields(rules::customer_fields(), body)};
}

Json customer_object(store::ClosingConnection& c, Json row, bool reveal) {
  const Json& code = row["personal_code"];
  // An empty or non-text code is not masked, so personal_code_masked is false for it even without
  // reveal.
  bool masked = !reveal && code.is_string() && !code.get_ref<const std::string&>().empty();
  if (masked) {
    std::string shown = rules::party::masked_personal_code(code.get_ref<const std::string&>());
    row["personal_code"] = std::move(shown);
  }
  row["personal_code_masked"] = masked;
  Json object_ids = Json::array();
  for (const auto& link :
       c.query("SELECT object_id FROM customer_objects WHERE customer_id = ? ORDER BY object_id", {row["id"]})) {
    object_ids.push_back(link["object_id"]);
  }
  row["object_ids"] = std::move(object_ids);
  return row;
}

std::optional<Json> find_customer(store::ClosingConnection& c, std::int64_t id, bool reveal) {
  auto row = c.query_one("SELECT * FROM customers WHERE id = ?", {id});
  if (!row) return std::nullopt;
  return customer_object(c, std::move(*row), reveal);
}

bool customer_exists(store::ClosingConnection& c, std::int64_t id) {
  return c.query_one("SELECT 1 FROM customers WHERE id = ?", {id}).has_value();
}

}  // namespace korvo::api
