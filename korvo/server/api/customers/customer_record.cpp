// The customer fields and the customer object.
#include "korvo/server/api/customers/customer_record.hpp"

#include "korvo/server/api/party_fields/party_fields.hpp"

namespace korvo::api {
namespace {

// Keeps the table of customer columns a request may set, each with its rule, and builds the
// customer object the routes answer with. read_customer_fields runs a body through the table;
// find_customer loads a row and hands it to customer_object, which masks the code and adds the
// object ids. Masking happens only there, so a row sent without passing through it would show the
// full personal code.
const std::vector<party::Field>& customer_fields() {
  using party::text_by;
  using party::text_of_at_most;
  static const std::vector<party::Field> fields = {
      {"name", text_of_at_most(200)},
      {"reg_number", text_of_at_most(40)},
      {"personal_code", text_by(party::personal_code)},
      {"address", text_of_at_most(300)},
      {"email", text_by(party::email_address)},
      {"phone", text_by(party::phone_number)},
      {"notes", text_of_at_most(2000)},
  };
  return fields;
}

}  // namespace

// Null means the body did not hold the column, which differs from an empty value. The pointer
// refers into `columns`.
const std::string* CustomerFields::find(const std::string& column) const {
  for (const auto& [name, value] : columns) {
    if (name == column) return &value;
  }
  return nullptr;
}

CustomerFields read_customer_fields(const Json& body) { return {party::read_fields(customer_fields(), body)}; }

Json customer_object(store::ClosingConnection& c, Json row, bool reveal) {
  const Json& code = row["personal_code"];
  // An absent or empty code is not masked, so the flag is false for it even without `reveal`.
  bool masked = !reveal && code.is_string() && !code.get_ref<const std::string&>().empty();
  if (masked) {
    // Built as a separate string first, because `code` refers to the very member that the next
    // line overwrites.
    std::string shown = party::masked_personal_code(code.get_ref<const std::string&>());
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
