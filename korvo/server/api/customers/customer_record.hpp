// A customer of the register as the routes read and show it: the fields a
// request may set, each by its rule, and the customer object, whose
// personal code is masked unless the caller asks for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common_core/core/json.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

using json::Json;

// The fields of a customer that a request body holds, as they are stored,
// in column order: name (at most 200 characters), reg_number (40),
// personal_code (a Latvian personal code), address (300), email, phone,
// notes (2000). Other keys of the body are ignored.
struct CustomerFields {
  std::vector<std::pair<std::string, std::string>> columns;
  // The value of `column`, when the body held it.
  const std::string* find(const std::string& column) const;
};

// Reads the fields the body holds. Throws korvo::Error naming the field
// that its rule refuses, or for a body that is no object.
CustomerFields read_customer_fields(const Json& body);

// The customer object: every column of the row under its name, the
// personal code masked ("******-***45") unless `reveal`, then
// "personal_code_masked" (true when the code shown is masked) and
// "object_ids" (the linked objects, ascending).
Json customer_object(store::ClosingConnection& c, Json row, bool reveal);

// The customer object of customer `id`, or nullopt when there is none.
std::optional<Json> find_customer(store::ClosingConnection& c, std::int64_t id, bool reveal);

// True when customer `id` exists.
bool customer_exists(store::ClosingConnection& c, std::int64_t id);

}  // namespace korvo::api
