// The customer register, the objects linked to each customer, and the
// customer a work record names. The customer object is customer_record.hpp's;
// a personal code is shown in full only where the request asks with
// "reveal=1". Routes throw korvo::Error for refusals (the frame answers
// them); GET routes answer a missing customer, object or record with 404.
#pragma once

#include <cstdint>
#include <optional>

#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

using http::H;
using http::Json;
using http::RouteParams;

// GET /api/customers?q=&limit=&offset=: 200 with {"customers": [...],
// "total", "limit", "offset"}: the customers whose name, registration number
// or personal code holds q (customer_search.hpp), by name, `limit` (1 to
// 500, 50 when absent) of them from `offset` (0 when absent); "total" counts
// every match. 400 "Nederīgs limit parametrs." / "Nederīgs offset parametrs.".
void get_customers(const store::Database& db, H& h, const RouteParams& params, const Json& body);
// GET /api/customers/<id>?reveal=1: 200 with the customer object; 404.
void get_customer(const store::Database& db, H& h, const RouteParams& params, const Json& body);
// POST /api/customers: 201 with the new customer object; 400 without a name
// ("Klienta nosaukums ir obligāts.") or for a field its rule refuses.
void post_customer(const store::Database& db, H& h, const RouteParams& params, const Json& body);

// Typed-route steps (the frame's block). PUT /api/customers/<id>: changes
// the fields the body holds; answers 200 with the customer object; 404
// "Klients nav atrasts.". DELETE /api/customers/<id>: 409 while work records
// name the customer, else nullopt (the row goes, with its object links).
std::optional<http::Answer> update_customer(store::ClosingConnection& c, std::int64_t id, const Json& body);
std::optional<http::Answer> delete_customer_step(store::ClosingConnection& c, std::int64_t id, const Json& body);

// PUT /api/customers/<id>/objects {"object_ids": [...]}: the customer's
// objects become exactly these; 200 with the customer object; 404 for a
// missing customer, 400 for an id that names no object.
void put_customer_objects(const store::Database& db, H& h, const RouteParams& params, const Json& body);
// GET /api/objects/<id>/customer?reveal=1: 200 with {"object_id",
// "customer" (the first linked customer by name, or null), "customers"
// (every linked customer, by name)}; 404 for a missing object.
void get_object_customer(const store::Database& db, H& h, const RouteParams& params, const Json& body);

// GET /api/works/<id>/customer?reveal=1: 200 with {"work_id", "customer"
// (the customer object or null)}; 404 "Darbs nav atrasts.".
void get_work_customer(const store::Database& db, H& h, const RouteParams& params, const Json& body);
// PUT /api/works/<id>/customer {"customer_id": id or null}: names the
// record's customer (null: none); 200 as GET; 404 for a missing record, 400
// for an id that names no customer.
void put_work_customer(const store::Database& db, H& h, const RouteParams& params, const Json& body);

// GET /api/customers/<id>/vat: 200 with {"customer_id", "vat_number",
// "vat_payer"} ("" and false until set); 404 "Klients nav atrasts.".
// PUT /api/customers/<id>/vat {"vat_number", "vat_payer"} (either):
// stores them; 200 as GET; 404 for a missing customer; 400 for a number the
// rule refuses, or a VAT payer without a number. The register's own
// answers stay as they are.
void get_customer_vat(const store::Database& db, H& h, const RouteParams& params, const Json& body);
void put_customer_vat(const store::Database& db, H& h, const RouteParams& params, const Json& body);

}  // namespace korvo::api
