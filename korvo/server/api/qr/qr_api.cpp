// The QR route: reads a stored work record, writes its KV1 payload and
// answers the payload drawn as SVG.
#include "korvo/server/api/qr/qr_api.hpp"

#include <exception>

#include "common_core/core/error.hpp"
#include "common_core/core/kv1.hpp"

namespace korvo::api {
namespace {

using http::Json;

Json rows_as_arrays(store::ClosingConnection& c, std::string_view sql, std::int64_t id) {
  Json arrays = Json::array();
  for (auto& row : c.query(sql, {id})) {
    Json values = Json::array();
    for (auto& [column, value] : row.items()) values.push_back(std::move(value));
    arrays.push_back(std::move(values));
  }
  return arrays;
}

// The stored machinery flag as 1 or 0.
int flag_of(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0 ? 1 : 0;
  if (value.is_number()) return value.get<double>() != 0.0 ? 1 : 0;
  if (value.is_string()) return value.get_ref<const std::string&>().empty() ? 0 : 1;
  return 0;
}

}  // namespace

std::string qr_payload_for_work(store::ClosingConnection& c, std::int64_t id) {
  auto work = c.query_one(
      "SELECT document_id, revision, work_date, address, work_coefficient, transport_coefficient, "
      "transport_price, mechanism_rate, vat_rate FROM works WHERE id = ?",
      {id});
  if (!work) throw not_found("Darbs nav atrasts.");

  Json workers = Json::array();
  for (auto& row : c.query("SELECT worker_name FROM work_workers WHERE work_id = ? ORDER BY worker_name", {id})) {
    workers.push_back(std::move(row["worker_name"]));
  }
  Json items = rows_as_arrays(
      c, "SELECT code, quantity, unit_price, mechanism FROM work_items WHERE work_id = ? ORDER BY id", id);
  for (auto& item : items) item[3] = flag_of(item[3]);
  Json expenses = rows_as_arrays(c, "SELECT description, amount FROM work_expenses WHERE work_id = ? ORDER BY id", id);
  Json params = Json::array({work->at("work_coefficient"), work->at("transport_coefficient"),
                             work->at("transport_price"), work->at("mechanism_rate"), work->at("vat_rate")});

  return core::encode_kv1(work->at("document_id"), work->at("revision"), work->at("work_date"), work->at("address"),
                          workers, items, expenses, params);
}

void get_work_qr(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json&) {
  std::int64_t id = params.id();
  std::string payload;
  {
    // The reading ends with this block, before any drawing.
    store::ClosingConnection c = db.connect();
    c.begin_read();  // the record and its rows of one committed state
    payload = qr_payload_for_work(c, id);
  }
  h.send_bytes(qr_svg_for_text(payload), "image/svg+xml; charset=utf-8");
}

}  // namespace korvo::api
