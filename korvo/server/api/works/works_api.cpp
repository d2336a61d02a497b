// The work-record routes: create, change, list and delete, and the live
// calculation of an unsaved record. Each change runs in one connection
// block; its answer is written only after the block has committed.
#include "korvo/server/api/works/works_api.hpp"

#include "common_core/core/calculation_json.hpp"
#include "common_core/core/error.hpp"
#include "common_core/core/number_readers.hpp"
#include "common_core/core/numbers.hpp"
#include "korvo/server/api/works/work_request.hpp"
#include "korvo/server/api/works/work_store.hpp"

namespace korvo::api {
namespace {

constexpr const char* kNotFound = "Darbs nav atrasts.";

double number_or(const Json& value, double fallback) { return value.is_number() ? value.get<double>() : fallback; }

// The summary of `draft` at `rates`; the draft keeps the rates it was priced with.
core::Summary price(WorkDraft& draft, const Rates& rates) {
  draft.calculation.vat_rate = core::decimal_from_double(rates.vat_rate);
  draft.calculation.mechanism_rate = core::decimal_from_double(rates.mechanism_rate);
  return core::calculate_work(draft.calculation);
}

// The record's own values of the works row, in the column order of
// kValueColumns: date, address, notes, the three parameters, the rates, the
// eight amounts.
store::Params work_values(const WorkDraft& draft, const Rates& rates, const core::Summary& summary) {
  store::Params values = {
      draft.work_date,
      draft.address,
      bound(draft.notes.get()),
      draft.work_coefficient.get(),
      draft.transport_coefficient.get(),
      draft.transport_price.get(),
      rates.vat_rate,
      rates.mechanism_rate,
  };
  for (const core::Decimal* amount :
       {&summary.service_base, &summary.expense_total, &summary.mechanism_amount, &summary.work_coefficient_amount,
        &summary.transport_amount, &summary.subtotal, &summary.vat_amount, &summary.total}) {
    values.push_back(core::fnum(*amount));
  }
  return values;
}

const char* const kValueColumns =
    "work_date, address, notes, work_coefficient, transport_coefficient, transport_price, vat_rate, "
    "mechanism_rate, service_base, expense_total, mechanism_amount, work_coefficient_amount, transport_amount, "
    "subtotal, vat_amount, total";

// How many times a save prices its record again when the rates it read
// before taking the write lock have changed under it; after that it prices
// under the lock.
constexpr int REPRICE_ATTEMPTS = 3;

// The summary of `draft` at rates read outside the write lock, or nullopt
// when those rates make the arithmetic fail: they may already be out of
// date, so only the rates read under the lock may refuse the record.
std::optional<core::Summary> price_ahead(WorkDraft& draft, const Rates& rates) {
  try {
    return price(draft, rates);
  } catch (const core::ArithmeticError&) {
    return std::nullopt;
  }
}

// A save's pricing happens before its block takes the write lock, so that no
// block computes while other writers wait. Under the lock the block reads the
// rates again: when they are still the ones it priced with, it writes; when a
// settings change came in between (or pricing ahead failed), it prices with
// the rates it has just read, so that a record is decided by the current
// settings alone; it lets go of the lock and starts over when they differed.
template <class Rates_of, class Write>
http::Answer save_priced(const store::Database& db, WorkDraft& draft, Rates rates, Rates_of rates_of, Write write) {
  std::optional<core::Summary> summary = price_ahead(draft, rates);
  for (int attempt = 0;; ++attempt) {
    store::ClosingConnection c = db.connect();
    c.begin_write();
    std::optional<Rates> current = rates_of(c);
    if (!current) throw not_found(kNotFound);
    if (*current != rates || !summary) {
      bool changed = *current != rates;
      rates = *current;
      summary = price(draft, rates);                        // a failure here is the record's own
      if (changed && attempt < REPRICE_ATTEMPTS) continue;  // the block rolls back and lets go of the lock
    }
    http::Answer answer = write(c, rates, *summary);
    c.commit();
    return answer;
  }
}

http::Answer create_work(const WorkCreates& creates, WorkDraft& draft) {
  const store::Database& db = creates.db();
  std::optional<Rates> latest = creates.latest_rates();
  Rates rates =
      latest ? *latest : store::with_block(db, [](store::ClosingConnection& c) { return rates_for_create(c); });
  auto rates_now = [&creates](store::ClosingConnection& c) -> std::optional<Rates> {
    Rates current = rates_for_create(c);
    creates.remember(current);
    return current;
  };
  return save_priced(
      db, draft, rates, rates_now, [&](store::ClosingConnection& c, const Rates& used, const core::Summary& summary) {
        // Numbered under the write lock: a create running at the same time waits
        // for this one to commit and then takes the next number.
        std::string document_id = next_document_id(c, draft.work_date);
        std::string stamp = store::now();
        store::Params values = work_values(draft, used, summary);
        values.insert(values.begin(), document_id);
        values.push_back(stamp);
        values.push_back(stamp);
        c.execute(std::string("INSERT INTO works(document_id, ") + kValueColumns +
                      ", created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  values);
        std::int64_t id = c.last_insert_rowid();
        insert_work_rows(c, id, draft);

        Json answer = Json::object();
        answer["ok"] = true;
        answer["id"] = id;
        answer["document_id"] = document_id;
        answer["calculation"] = core::summary_json(summary);
        return http::Answer{201, answer};
      });
}

// The rates a change of record `id` prices with, or nullopt when there is no
// such record.
std::optional<Rates> rates_of_record(store::ClosingConnection& c, std::int64_t id) {
  auto stored = c.query_one("SELECT vat_rate, mechanism_rate FROM works WHERE id = ?", {id});
  if (!stored) return std::nullopt;
  return rates_for_change(c, number_or(stored->at("vat_rate"), 0.0), number_or(stored->at("mechanism_rate"), 0.0));
}

// The revision a change was made from, when the request names one: the
// change is refused when the record has been changed since.
std::optional<std::int64_t> base_revision_of(const Json& body) {
  auto found = body.find("base_revision");
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_number_integer()) throw invalid_input("\"base_revision\" jābūt veselam skaitlim.");
  return found->get<std::int64_t>();
}

http::Answer change_work(const store::Database& db, std::int64_t id, WorkDraft& draft,
                         std::optional<std::int64_t> base_revision) {
  std::optional<Rates> rates = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_read();
    return rates_of_record(c, id);
  });
  if (!rates) throw not_found(kNotFound);
  auto rates_now = [id](store::ClosingConnection& c) { return rates_of_record(c, id); };
  return save_priced(
      db, draft, *rates, rates_now, [&](store::ClosingConnection& c, const Rates& used, const core::Summary& summary) {
        auto stored = c.query_one("SELECT document_id, revision FROM works WHERE id = ?", {id});
        std::int64_t current = stored->at("revision").get<std::int64_t>();
        if (base_revision && *base_revision != current) {
          throw conflict("Šo ierakstu kopš atvēršanas ir mainījis kāds cits (tagad revīzija " +
                         std::to_string(current) + "). Pārlādē to, lai redzētu jaunāko versiju.");
        }
        release_use_counts(c, id);
        for (const char* table : {"work_workers", "work_items", "work_expenses"}) {
          c.execute(std::string("DELETE FROM ") + table + " WHERE work_id = ?", {id});
        }
        std::int64_t revision = current + 1;
        store::Params values = work_values(draft, used, summary);
        values.insert(values.begin(), revision);
        values.push_back(store::now());
        values.push_back(id);
        c.execute(
            "UPDATE works SET revision = ?, work_date = ?, address = ?, notes = ?, work_coefficient = ?, "
            "transport_coefficient = ?, transport_price = ?, vat_rate = ?, mechanism_rate = ?, service_base = ?, "
            "expense_total = ?, mechanism_amount = ?, work_coefficient_amount = ?, transport_amount = ?, "
            "subtotal = ?, vat_amount = ?, total = ?, updated_at = ? WHERE id = ?",
            values);
        insert_work_rows(c, id, draft);

        Json answer = Json::object();
        answer["ok"] = true;
        answer["id"] = id;
        answer["document_id"] = stored->at("document_id");
        answer["revision"] = revision;
        answer["calculation"] = core::summary_json(summary);
        return http::Answer{200, answer};
      });
}

}  // namespace

std::optional<Rates> WorkCreates::latest_rates() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

void WorkCreates::remember(const Rates& rates) const {
  std::lock_guard lock(mutex_);
  latest_ = rates;
}

void save_work(const WorkCreates& creates, H& h, const RouteParams&, const Json& body) {
  WorkDraft draft = read_work_draft(body);
  http::Answer answer = create_work(creates, draft);
  h.send_json(answer.body, answer.status);
}

void update_work(const store::Database& db, H& h, const RouteParams& params, const Json& body) {
  // A bad body is reported before a missing record.
  WorkDraft draft = read_work_draft(body);
  std::optional<std::int64_t> base_revision = base_revision_of(body);
  std::int64_t id = params.id();
  http::Answer answer = change_work(db, id, draft, base_revision);
  h.send_json(answer.body, answer.status);
}

void works(const SharedReads& reads, H& h, const RouteParams&, const Json&) {
  std::string term = listing_search_term(h.query_param("q"));
  reads.send(h, "works?" + term,
             [&](store::ClosingConnection& c, http::ChunkedBody& out) { write_works_listing(c, term, out); });
}

void get_work(const store::Database& db, H& h, const RouteParams& params, const Json&) {
  // An id beyond 64 bits names no record either.
  std::optional<std::int64_t> id = params.id_if_fits();
  if (!id) throw not_found(kNotFound);
  std::optional<Json> work = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_read();
    return work_record(c, *id);
  });
  if (!work) throw not_found(kNotFound);
  h.send_json(*work);
}

void calculate(const store::Database& db, H& h, const RouteParams&, const Json& body) {
  core::DocumentInput input = read_calculation_input(body);
  Rates rates = store::with_block(db, [](store::ClosingConnection& c) { return rates_for_create(c); });
  input.vat_rate = core::decimal_from_double(rates.vat_rate);
  input.mechanism_rate = core::decimal_from_double(rates.mechanism_rate);
  core::CalculatedDocument result = core::calculate_document(input);
  Json answer = Json::object();
  answer["calculation"] = core::summary_json(result.summary);
  answer["items"] = core::item_records_json(result.items);
  answer["expenses"] = core::expense_records_json(result.expenses);
  h.send_json(answer);
}

std::optional<http::Answer> delete_work_step(store::ClosingConnection& c, std::int64_t id, const Json&) {
  release_use_counts(c, id);
  return std::nullopt;
}

}  // namespace korvo::api
