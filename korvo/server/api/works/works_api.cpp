// The work-record routes: create, change, list, one record, delete, the
// live calculation of an unsaved record, and the table of refusals that name
// their field. Each change runs in one connection block; its answer is
// written only after the block has committed.
#include "korvo/server/api/works/works_api.hpp"

#include "common_core/core/calculation.hpp"
#include "common_core/core/calculation_json.hpp"
#include "common_core/core/error.hpp"
#include "common_core/core/work_record_reader.hpp"
#include "common_core/core/work_refusals.hpp"
#include "korvo/server/api/works/work_json.hpp"
#include "korvo/server/api/works/work_store.hpp"
#include "korvo/server/store/local_time.hpp"

namespace korvo::api {
namespace {

using core::WorkRecord;

constexpr const char* kNotFound = "Darbs nav atrasts.";

// Prices `record` at `rates`.
void price_at(WorkRecord& record, const core::Rates& rates) {
  core::set_rates(record, rates);
  core::price(record);
}

// How many times a save prices its record again when the rates it read
// before taking the write lock have changed under it; after that it prices
// under the lock.
constexpr int REPRICE_ATTEMPTS = 3;

// Prices `record` at rates read outside the write lock; false when those
// rates make the arithmetic fail: they may already be out of date, so only
// the rates read under the lock may refuse the record.
bool price_ahead(WorkRecord& record, const core::Rates& rates) {
  try {
    price_at(record, rates);
    return true;
  } catch (const core::ArithmeticError&) {
    return false;
  }
}

// A save's pricing happens before its block takes the write lock, so that no
// block computes while other writers wait. Under the lock the block reads the
// rates again: when they are still the ones it priced with, it writes; when a
// settings change came in between (or pricing ahead failed), it prices with
// the rates it has just read, so that a record is decided by the current
// settings alone; it lets go of the lock and starts over when they differed.
template <class RatesOf, class Write>
http::Answer save_priced(const store::Database& db, WorkRecord& record, core::Rates rates, RatesOf rates_of,
                         Write write) {
  bool priced = price_ahead(record, rates);
  for (int attempt = 0;; ++attempt) {
    store::ClosingConnection c = db.connect();
    c.begin_write();
    std::optional<core::Rates> current = rates_of(c);
    if (!current) throw not_found(kNotFound);
    if (*current != rates || !priced) {
      bool changed = *current != rates;
      rates = *current;
      price_at(record, rates);  // a failure here is the record's own
      priced = true;
      if (changed && attempt < REPRICE_ATTEMPTS) continue;  // the block rolls back and lets go of the lock
    }
    http::Answer answer = write(c);
    c.commit();
    return answer;
  }
}

http::Answer create_work(const WorkCreates& creates, WorkRecord& record) {
  const store::Database& db = creates.db();
  std::optional<core::Rates> latest = creates.latest_rates();
  core::Rates rates =
      latest ? *latest : store::with_block(db, [](store::ClosingConnection& c) { return rates_for_create(c); });
  auto rates_now = [&creates](store::ClosingConnection& c) -> std::optional<core::Rates> {
    core::Rates current = rates_for_create(c);
    creates.remember(current);
    return current;
  };
  return save_priced(db, record, rates, rates_now, [&](store::ClosingConnection& c) {
    // Numbered under the write lock: a create running at the same time waits
    // for this one to commit and then takes the next number.
    std::string document_id = next_document_id(c, std::get<std::string>(record.work_date));
    std::string stamp = store::now();
    record.document_id = document_id;
    record.revision = std::int64_t{1};
    record.created_at = stamp;
    record.updated_at = stamp;
    std::int64_t id = insert_work(c, record);

    Json answer = Json::object();
    answer["ok"] = true;
    answer["id"] = id;
    answer["document_id"] = document_id;
    answer["calculation"] = core::summary_json(record.summary);
    return http::Answer{201, answer};
  });
}

// The revision a change was made from, when the request names one: the
// change is refused when the record has been changed since.
std::optional<std::int64_t> base_revision_of(const Json& body) {
  auto found = body.find("base_revision");
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_number_integer()) throw core::refusal(core::refusals::BASE_REVISION_NOT_WHOLE);
  return found->get<std::int64_t>();
}

http::Answer change_work(const store::Database& db, std::int64_t id, WorkRecord& record,
                         std::optional<std::int64_t> base_revision) {
  std::optional<core::Rates> rates = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_read();
    return rates_for_change(c, id);
  });
  if (!rates) throw not_found(kNotFound);
  auto rates_now = [id](store::ClosingConnection& c) { return rates_for_change(c, id); };
  return save_priced(db, record, *rates, rates_now, [&](store::ClosingConnection& c) {
    auto stored = c.query_one("SELECT document_id, revision FROM works WHERE id = ?", {id});
    std::int64_t current = stored->at("revision").get<std::int64_t>();
    if (base_revision && *base_revision != current) throw core::revision_conflict(current);
    release_use_counts(c, id);
    std::int64_t revision = current + 1;
    record.revision = revision;
    record.updated_at = store::now();
    replace_work(c, id, record);

    Json answer = Json::object();
    answer["ok"] = true;
    answer["id"] = id;
    answer["document_id"] = stored->at("document_id");
    answer["revision"] = revision;
    answer["calculation"] = core::summary_json(record.summary);
    return http::Answer{200, answer};
  });
}

}  // namespace

std::optional<core::Rates> WorkCreates::latest_rates() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

void WorkCreates::remember(const core::Rates& rates) const {
  std::lock_guard lock(mutex_);
  latest_ = rates;
}

void save_work(const WorkCreates& creates, H& h, const RouteParams&, const Json& body) {
  WorkRecord record = core::read_work_record(body);
  http::Answer answer = create_work(creates, record);
  h.send_json(answer.body, answer.status);
}

void update_work(const store::Database& db, H& h, const RouteParams& params, const Json& body) {
  // A bad body is reported before a missing record.
  WorkRecord record = core::read_work_record(body);
  std::optional<std::int64_t> base_revision = base_revision_of(body);
  std::int64_t id = params.id();
  http::Answer answer = change_work(db, id, record, base_revision);
  h.send_json(answer.body, answer.status);
}

void works(const SharedReads& reads, H& h, const RouteParams&, const Json&) {
  std::string term = listing_search_term(h.query_param("q"));
  reads.send(h, "works?" + term, [&](store::ClosingConnection& c, http::ChunkedBody& out) {
    ChunkedSink sink(out);
    write_works_listing(c, term, sink);
  });
}

void get_work(const store::Database& db, H& h, const RouteParams& params, const Json&) {
  // An id beyond 64 bits names no record either.
  std::optional<std::int64_t> id = params.id_if_fits();
  if (!id) throw not_found(kNotFound);
  std::string text;
  bool found = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_read();
    return write_work_record(c, *id, text, LineTotals::with);
  });
  if (!found) throw not_found(kNotFound);
  h.send_bytes(std::move(text), "application/json; charset=utf-8");
}

void calculate(const store::Database& db, H& h, const RouteParams&, const Json& body) {
  WorkRecord record = core::read_calculation_request(body);
  core::Rates rates = store::with_block(db, [](store::ClosingConnection& c) { return rates_for_create(c); });
  price_at(record, rates);
  Json answer = Json::object();
  answer["calculation"] = core::summary_json(record.summary);
  answer["items"] = core::item_records_json(record);
  answer["expenses"] = core::expense_records_json(record);
  h.send_json(answer);
}

void get_refusals(H& h, const RouteParams&, const Json&) {
  Json list = Json::array();
  for (const core::RefusalText& refusal : core::work_record_refusals()) {
    Json entry = Json::object();
    entry["text"] = refusal.text;
    entry["field"] = refusal.field;
    if (!refusal.part.empty()) entry["part"] = refusal.part;
    list.push_back(std::move(entry));
  }
  h.send_json(Json{{"refusals", std::move(list)}});
}

std::optional<http::Answer> delete_work_step(store::ClosingConnection& c, std::int64_t id, const Json&) {
  // The record goes here, with its search text; the route's own delete
  // that follows finds nothing left.
  delete_work(c, id);
  return std::nullopt;
}

}  // namespace korvo::api
