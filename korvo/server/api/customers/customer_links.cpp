// What a customer is linked to: the objects where the firm works for them
// (and so the customer an object suggests), and the work records that name
// them.
#include <set>

#include "common_core/core/error.hpp"
#include "korvo/server/api/customers/customer_record.hpp"
#include "korvo/server/api/customers/customer_search.hpp"
#include "korvo/server/api/customers/customers_api.hpp"
#include "korvo/server/api/request/request_values.hpp"

namespace korvo::api {
namespace {

// Answers the routes that read or replace a customer's object links and the one customer a work
// record names. The PUT routes check the body before touching the database, then open a write
// block, check that the named rows exist, change the link table and read the answer back on the
// same connection. The GET routes pass the id through id_of and do their reads in one read block.
// Both work routes build their reply in work_customer_answer, which keeps the shape the same. A
// refusal leaves the block as an exception, before send_json is reached.
constexpr const char* NO_RECORD = "Darbs nav atrasts.";
constexpr std::size_t MOST_OBJECTS = 1000;

bool wants_reveal(const H& h) { return h.query_param("reveal") == std::optional<std::string>("1"); }

// The id of a GET path; an id beyond 64 bits names nothing either.
std::int64_t id_of(const RouteParams& params, const char* missing) {
  std::optional<std::int64_t> id = params.id_if_fits();
  if (!id) throw not_found(missing);
  return *id;
}

bool work_exists(store::ClosingConnection& c, std::int64_t id) {
  return c.query_one("SELECT 1 FROM works WHERE id = ?", {id}).has_value();
}

Json work_customer_answer(store::ClosingConnection& c, std::int64_t work_id, bool reveal) {
  Json customer = nullptr;
  auto link = c.query_one("SELECT customer_id FROM work_customers WHERE work_id = ?", {work_id});
  // The customer stays null both when the record has no link row and when the linked id finds no
  // customer, so a dangling link reads as no customer.
  if (link && link->at("customer_id").is_number_integer()) {
    if (auto found = find_customer(c, link->at("customer_id").get<std::int64_t>(), reveal))
      customer = std::move(*found);
  }
  return Json{{"work_id", work_id}, {"customer", std::move(customer)}};
}

// The distinct object ids of the body's "object_ids", in their order.
std::vector<std::int64_t> object_ids_of(const Json& body) {
  const Json* list = values::member(body, "object_ids");
  if (!list || !list->is_array()) throw invalid_input("Laukā \"object_ids\" jābūt objektu identifikatoru sarakstam.");
  // Counts the raw list, so 1001 copies of one id are refused too, although they would shrink to a
  // single entry below.
  if (list->size() > MOST_OBJECTS) throw invalid_input("Klientam var piesaistīt ne vairāk kā 1000 objektu.");
  std::vector<std::int64_t> ids;
  std::set<std::int64_t> seen;
  for (const auto& value : *list) {
    std::int64_t id = values::to_integer(value, "object_ids");
    // insert().second is true only the first time an id is seen: [7, 3, 7] gives 7, 3, and the
    // caller inserts no pair twice.
    if (seen.insert(id).second) ids.push_back(id);
  }
  return ids;
}

}  // namespace

void put_customer_objects(const store::Database& db, H& h, const RouteParams& params, const Json& body) {
  std::int64_t customer_id = params.id();
  std::vector<std::int64_t> object_ids = object_ids_of(body);
  Json customer = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_write();
    if (!customer_exists(c, customer_id)) throw not_found("Klients nav atrasts.");
    // All ids are checked before the DELETE, so an unknown object is refused while the old links
    // still stand. An empty list passes straight through and leaves the customer with no objects.
    for (std::int64_t object_id : object_ids) {
      if (!c.query_one("SELECT 1 FROM objects WHERE id = ?", {object_id})) {
        throw invalid_input("Objekts nav atrasts (id " + std::to_string(object_id) + ").");
      }
    }
    c.execute("DELETE FROM customer_objects WHERE customer_id = ?", {customer_id});
    for (std::int64_t object_id : object_ids) {
      c.execute("INSERT INTO customer_objects(customer_id, object_id) VALUES(?, ?)", {customer_id, object_id});
    }
    return *find_customer(c, customer_id, false);
  });
  h.send_json(customer);
}

void get_object_customer(const store::Database& db, H& h, const RouteParams& params, const Json&) {
  std::int64_t object_id = id_of(params, "Objekts nav atrasts.");
  bool reveal = wants_reveal(h);
  Json customers = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_read();
    if (!c.query_one("SELECT 1 FROM objects WHERE id = ?", {object_id})) throw not_found("Objekts nav atrasts.");
    // Selects customers.* alone because customer_object passes on the whole row; a bare * would
    // add the link table's columns to the answer.
    std::vector<store::Row> rows = c.query(
        "SELECT customers.* FROM customers JOIN customer_objects ON customer_id = customers.id WHERE object_id = ?",
        {object_id});
    sort_by_name(rows);
    Json linked = Json::array();
    for (auto& row : rows) linked.push_back(customer_object(c, std::move(row), reveal));
    return linked;
  });
  // Copied out before customers is moved into the answer; front() needs a non-empty array.
  Json first = customers.empty() ? Json(nullptr) : customers.front();
  h.send_json(Json{{"object_id", object_id}, {"customer", std::move(first)}, {"customers", std::move(customers)}});
}

void get_work_customer(const store::Database& db, H& h, const RouteParams& params, const Json&) {
  std::int64_t work_id = id_of(params, NO_RECORD);
  Json answer = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_read();
    if (!work_exists(c, work_id)) throw not_found(NO_RECORD);
    return work_customer_answer(c, work_id, wants_reveal(h));
  });
  h.send_json(answer);
}

void put_work_customer(const store::Database& db, H& h, const RouteParams& params, const Json& body) {
  std::int64_t work_id = params.id();
  const Json* value = values::member(body, "customer_id");
  // A missing key is refused rather than read as null, since null is the instruction to clear the
  // link.
  if (!value) throw invalid_input("Laukā \"customer_id\" jānorāda klienta identifikators vai null.");
  std::optional<std::int64_t> customer_id;
  if (!value->is_null()) customer_id = values::to_integer(*value, "customer_id");
  Json answer = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_write();
    if (!work_exists(c, work_id)) throw not_found(NO_RECORD);
    if (customer_id) {
      if (!customer_exists(c, *customer_id)) throw invalid_input("Klients nav atrasts.");
      // work_id is the conflict target, so a record holds at most one customer: naming 8 where 5
      // was stored overwrites 5 instead of adding a row.
      c.execute(
          "INSERT INTO work_customers(work_id, customer_id) VALUES(?, ?) "
          "ON CONFLICT(work_id) DO UPDATE SET customer_id = excluded.customer_id",
          {work_id, *customer_id});
    } else {
      c.execute("DELETE FROM work_customers WHERE work_id = ?", {work_id});
    }
    return work_customer_answer(c, work_id, false);
  });
  h.send_json(answer);
}

}  // namespace korvo::api
