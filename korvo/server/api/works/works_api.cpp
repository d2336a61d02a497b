// The work-record routes: create, change, list and delete, and the live
// calculation of an unsaved record. Each change runs in one connection
// block; its answer is written only after the block has committed.
#include "korvo/server/api/works/works_api.hpp"

#include "common_core/core/calculation.hpp"
#include "korvo/server/api/works/work_request.hpp"
#include "korvo/server/api/works/work_store.hpp"

namespace korvo::api {
namespace {

constexpr const char* kNotFound = "Darbs nav atrasts.";

const char* const kAmountColumns[] = {
    "service_base",     "expense_total", "mechanism_amount", "work_coefficient_amount",
    "transport_amount", "subtotal",      "vat_amount",       "total",
};

double number_or(const Json& value, double fallback) { return value.is_number() ? value.get<double>() : fallback; }

Json summary_for(const WorkRequest& request, const Rates& rates) {
  return calculate_work(request.items, request.expenses, request.work_coefficient, request.transport_coefficient,
                        request.transport_price, rates.mechanism_rate, rates.vat_rate);
}

// The record's own values of the works row, in the column order of `columns`
// below: date, address, notes, the three parameters, the rates, the amounts.
store::Params work_values(const WorkRequest& request, const Rates& rates, const Json& summary) {
  store::Params values = {
      request.work_date,
      request.address,
      stored_scalar(request.notes, "Piezīmes"),
      stored_double(request.work_coefficient, "Darba koeficients"),
      stored_double(request.transport_coefficient, "Transporta koeficients"),
      stored_double(request.transport_price, "Transporta cena"),
      rates.vat_rate,
      rates.mechanism_rate,
  };
  for (const char* column : kAmountColumns) values.push_back(summary.at(column));
  return values;
}

const char* const kValueColumns =
    "work_date, address, notes, work_coefficient, transport_coefficient, transport_price, vat_rate, "
    "mechanism_rate, service_base, expense_total, mechanism_amount, work_coefficient_amount, transport_amount, "
    "subtotal, vat_amount, total";

http::Answer create_work(store::ClosingConnection& c, const WorkRequest& request) {
  std::string document_id = next_document_id(c, request.work_date);
  Rates rates = rates_for_create(c);
  Json summary = summary_for(request, rates);

  std::string stamp = store::now();
  store::Params values = work_values(request, rates, summary);
  values.insert(values.begin(), document_id);
  values.push_back(stamp);
  values.push_back(stamp);
  c.execute(std::string("INSERT INTO works(document_id, ") + kValueColumns +
                ", created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            values);
  std::int64_t id = c.last_insert_rowid();
  insert_work_rows(c, id, request);

  Json answer = Json::object();
  answer["ok"] = true;
  answer["id"] = id;
  answer["document_id"] = document_id;
  answer["calculation"] = summary;
  return http::Answer{201, answer};
}

http::Answer change_work(store::ClosingConnection& c, std::int64_t id, const WorkRequest& request) {
  http::Answer not_found{404, Json{{"error", kNotFound}}};
  if (!c.query_one("SELECT id FROM works WHERE id = ?", {id})) return not_found;

  // The first write begins the block's transaction; the row is read again
  // inside it, so a change running at the same time cannot slip between.
  release_use_counts(c, id);
  auto stored = c.query_one("SELECT document_id, revision, vat_rate, mechanism_rate FROM works WHERE id = ?", {id});
  if (!stored) return not_found;
  for (const char* table : {"work_workers", "work_items", "work_expenses"}) {
    c.execute(std::string("DELETE FROM ") + table + " WHERE work_id = ?", {id});
  }

  std::int64_t revision = stored->at("revision").get<std::int64_t>() + 1;
  Rates rates =
      rates_for_change(c, number_or(stored->at("vat_rate"), 0.0), number_or(stored->at("mechanism_rate"), 0.0));
  Json summary = summary_for(request, rates);

  store::Params values = work_values(request, rates, summary);
  values.insert(values.begin(), revision);
  values.push_back(store::now());
  values.push_back(id);
  c.execute(
      "UPDATE works SET revision = ?, work_date = ?, address = ?, notes = ?, work_coefficient = ?, "
      "transport_coefficient = ?, transport_price = ?, vat_rate = ?, mechanism_rate = ?, service_base = ?, "
      "expense_total = ?, mechanism_amount = ?, work_coefficient_amount = ?, transport_amount = ?, "
      "subtotal = ?, vat_amount = ?, total = ?, updated_at = ? WHERE id = ?",
      values);
  insert_work_rows(c, id, request);

  Json answer = Json::object();
  answer["ok"] = true;
  answer["id"] = id;
  answer["document_id"] = stored->at("document_id");
  answer["revision"] = revision;
  answer["calculation"] = summary;
  return http::Answer{200, answer};
}

}  // namespace

Json calculate_work(const Json& items, const Json& expenses, const Json& work_coefficient,
                    const Json& transport_coefficient, const Json& transport_price, const Json& mechanism_rate,
                    const Json& vat_rate) {
  return core::calculate_work(items, expenses, work_coefficient, transport_coefficient, transport_price, mechanism_rate,
                              vat_rate);
}

void save_work(H& h, const RouteParams&, const Json& body) {
  WorkRequest request = read_work_request(body);
  auto answer = store::with_block([&](store::ClosingConnection& c) { return create_work(c, request); });
  h.send_json(answer.body, answer.status);
}

void update_work(H& h, const RouteParams& params, const Json& body) {
  // A bad body is reported before a missing record.
  WorkRequest request = read_work_request(body);
  std::int64_t id = params.id();
  auto answer = store::with_block([&](store::ClosingConnection& c) { return change_work(c, id, request); });
  h.send_json(answer.body, answer.status);
}

void works(H& h, const RouteParams&, const Json&) {
  auto term = h.query_param("q");
  Json listed = store::with_block([&](store::ClosingConnection& c) { return list_works(c, term); });
  h.send_json(listed);
}

void calculate(H& h, const RouteParams&, const Json& body) {
  CalculationInput input = read_calculation_input(body);
  Rates rates = store::with_block([](store::ClosingConnection& c) { return rates_for_create(c); });
  auto result =
      core::calculate_document(input.items, input.expenses, input.work_coefficient, input.transport_coefficient,
                               input.transport_price, rates.mechanism_rate, rates.vat_rate);
  Json answer = Json::object();
  answer["calculation"] = std::move(result.summary);
  answer["items"] = std::move(result.items);
  answer["expenses"] = std::move(result.expenses);
  h.send_json(answer);
}

std::optional<http::Answer> delete_work_step(store::ClosingConnection& c, std::int64_t id, const Json&) {
  release_use_counts(c, id);
  return std::nullopt;
}

}  // namespace korvo::api
