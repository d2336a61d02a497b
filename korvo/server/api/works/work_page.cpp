// The page of the work list. Without a search, a worker or an object the
// database does all of it (a count, a sum and one ordered page through the
// work-date index); with them, one pass over the records and their rows
// decides which match, in the page's order, and only the page is built.
#include "korvo/server/api/works/work_page.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common_core/core/error.hpp"
#include "common_core/core/integer_readers.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/api/works/totals_sum.hpp"
#include "korvo/server/api/works/work_json.hpp"

namespace korvo::api {
namespace {

using store::RowView;

constexpr std::int64_t MAX_PAGE = 500;

std::int64_t whole_parameter(const http::H& h, const char* name, std::int64_t fallback, std::int64_t low,
                             std::int64_t high) {
  std::optional<std::string> raw = h.query_param(name);
  if (!raw) return fallback;
  std::optional<core::WholeNumber> number = core::read_whole_number(text::strip(*raw), {.sign = false});
  std::optional<std::int64_t> value = number ? number->to_int64() : std::nullopt;
  if (!value || *value < low || *value > high) {
    throw invalid_input("Parametram \"" + std::string(name) + "\" jābūt veselam skaitlim no " + std::to_string(low) +
                        " līdz " + std::to_string(high) + ".");
  }
  return *value;
}

std::optional<std::string> date_parameter(const http::H& h, const char* name) {
  std::optional<std::string> raw = h.query_param(name);
  if (!raw) return std::nullopt;
  try {
    return core::normalize_work_date(text::strip(*raw));
  } catch (const Error&) {
    throw invalid_input("Parametram \"" + std::string(name) + "\" jābūt datumam (YYYY-MM-DD vai DD.MM.YYYY).");
  }
}

std::optional<std::string> name_parameter(const http::H& h, const char* name) {
  std::optional<std::string> raw = h.query_param(name);
  if (!raw) return std::nullopt;
  std::string cleaned = text::casefold(text::collapse_spaces(*raw));
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

const char* order_by(const PageQuery& query) {
  switch (query.sort) {
    case PageQuery::Sort::date:
      return query.ascending ? "work_date ASC, id ASC" : "work_date DESC, id DESC";
    case PageQuery::Sort::document_id:
      return query.ascending ? "document_id ASC, id ASC" : "document_id DESC, id DESC";
    case PageQuery::Sort::address:
      return query.ascending ? "address COLLATE LATVIAN ASC, id ASC" : "address COLLATE LATVIAN DESC, id DESC";
    case PageQuery::Sort::total:
      return query.ascending ? "total ASC, id ASC" : "total DESC, id DESC";
  }
  return "work_date DESC, id DESC";
}

// The WHERE clause and parameters of the period.
std::string period_clause(const PageQuery& query, store::Params& params) {
  std::string clause = " WHERE 1";
  if (query.from) {
    clause += " AND work_date >= ?";
    params.emplace_back(*query.from);
  }
  if (query.to) {
    clause += " AND work_date <= ?";
    params.emplace_back(*query.to);
  }
  return clause;
}

// What one record is searched in and filtered by, from its child rows.
struct RecordFacts {
  std::string search;                // the children's part of the search text, in search form
  std::vector<std::string> workers;  // casefolded
};

// Appends a text already in search form, after one blank.
void append_form(std::string& out, std::string_view form) {
  out += ' ';
  out += form;
}

void append_search(std::string& out, std::string_view text) { append_form(out, text::search_form(text)); }

// The search forms of the child rows' texts, which repeat from record to
// record (the same workers, catalog names and expense descriptions): each
// distinct text is put in search form once per search. The number kept is
// bounded, so that records of all different texts cost no more memory.
class SearchForms {
 public:
  void append(std::string& out, std::string_view text) {
    auto found = forms_.find(text);
    if (found == forms_.end()) {
      if (forms_.size() >= kMaxKept) return append_search(out, text);
      found = forms_.emplace(std::string(text), text::search_form(text)).first;
    }
    append_form(out, found->second);
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  static constexpr std::size_t kMaxKept = 4096;
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> forms_;
};

std::unordered_map<std::int64_t, RecordFacts> record_facts(store::ClosingConnection& c, const PageQuery& query) {
  std::unordered_map<std::int64_t, RecordFacts> facts;
  SearchForms forms;
  auto each = [&](const char* sql, auto take) {
    c.each_row(sql, {}, [&](const RowView& row) {
      if (row.type(0) != RowView::Type::integer) return;
      take(facts[row.integer(0)], row);
    });
  };
  if (!query.term.empty() || query.worker) {
    each("SELECT work_id, worker_name FROM work_workers ORDER BY work_id, worker_name",
         [&](RecordFacts& f, const RowView& row) {
           if (!query.term.empty()) forms.append(f.search, row.text(1));
           if (query.worker) f.workers.push_back(text::casefold(row.text(1)));
         });
  }
  if (!query.term.empty()) {
    each("SELECT work_id, name, code FROM work_items ORDER BY id", [&](RecordFacts& f, const RowView& row) {
      forms.append(f.search, row.text(1));
      forms.append(f.search, row.text(2));
    });
    each("SELECT work_id, description FROM work_expenses ORDER BY id",
         [&](RecordFacts& f, const RowView& row) { forms.append(f.search, row.text(1)); });
  }
  return facts;
}

// The work date as the page shows it: DD.MM.YYYY.
std::string shown_date(std::string_view date) {
  if (date.size() != 10) return std::string(date);
  return std::string(date.substr(8, 2)) + "." + std::string(date.substr(5, 2)) + "." + std::string(date.substr(0, 4));
}

struct Selection {
  std::int64_t count = 0;
  double total_sum = 0.0;  // the exact sum of all selected, once known
  TotalsSum sum;           // while the selected are read one by one
  std::vector<std::int64_t> page;
};

void take(Selection& selection, const PageQuery& query, std::int64_t id, double total) {
  if (selection.count >= query.offset && selection.count < query.offset + query.limit) selection.page.push_back(id);
  ++selection.count;
  selection.sum.add(total);
}

Selection select_in_database(store::ClosingConnection& c, const PageQuery& query) {
  Selection selection;
  store::Params params;
  std::string where = period_clause(query, params);
  TotalsFigures figures = totals_of(c, where, params);
  selection.count = figures.count;
  selection.total_sum = figures.amount;
  store::Params page_params = params;
  page_params.emplace_back(query.limit);
  page_params.emplace_back(query.offset);
  c.each_row("SELECT id FROM works" + where + " ORDER BY " + order_by(query) + " LIMIT ? OFFSET ?", page_params,
             [&](const RowView& row) { selection.page.push_back(row.integer(0)); });
  return selection;
}

Selection select_by_reading(store::ClosingConnection& c, const PageQuery& query) {
  std::unordered_map<std::int64_t, RecordFacts> facts = record_facts(c, query);
  Selection selection;
  store::Params params;
  std::string where = period_clause(query, params);
  c.each_row(
      "SELECT id, total, document_id, work_date, address, notes FROM works" + where + " ORDER BY " + order_by(query),
      params, [&](const RowView& row) {
        std::int64_t id = row.integer(0);
        if (query.object && text::casefold(text::collapse_spaces(row.text(4))) != *query.object) return;
        auto found = facts.find(id);
        const RecordFacts* record = found == facts.end() ? nullptr : &found->second;
        if (query.worker) {
          bool named = record && std::find(record->workers.begin(), record->workers.end(), *query.worker) !=
                                     record->workers.end();
          if (!named) return;
        }
        if (!query.term.empty()) {
          std::string search = text::search_form(row.text(2));
          append_search(search, row.text(3));
          append_search(search, shown_date(row.text(3)));
          append_search(search, row.text(4));
          append_search(search, row.text(5));
          if (record) search += record->search;
          if (search.find(query.term) == std::string::npos) return;
        }
        take(selection, query, id, row.real(1));
      });
  selection.total_sum = selection.sum.amount();
  return selection;
}

}  // namespace

PageQuery read_page_query(const http::H& h) {
  PageQuery query;
  query.limit = whole_parameter(h, "limit", 50, 1, MAX_PAGE);
  query.offset = whole_parameter(h, "offset", 0, 0, INT64_MAX - MAX_PAGE);
  if (std::optional<std::string> sort = h.query_param("sort")) {
    std::string value = text::lower_ascii(text::strip(*sort));
    if (value == "date") {
      query.sort = PageQuery::Sort::date;
    } else if (value == "document_id") {
      query.sort = PageQuery::Sort::document_id;
    } else if (value == "address") {
      query.sort = PageQuery::Sort::address;
    } else if (value == "total") {
      query.sort = PageQuery::Sort::total;
    } else {
      throw invalid_input("Kārtot var pēc \"date\", \"document_id\", \"address\" vai \"total\".");
    }
  }
  if (std::optional<std::string> order = h.query_param("order")) {
    std::string value = text::lower_ascii(text::strip(*order));
    if (value != "asc" && value != "desc") throw invalid_input("Secībai jābūt \"asc\" vai \"desc\".");
    query.ascending = value == "asc";
  }
  query.term = text::search_form(text::strip(h.query_param("q").value_or("")));
  query.from = date_parameter(h, "from");
  query.to = date_parameter(h, "to");
  query.worker = name_parameter(h, "worker");
  query.object = name_parameter(h, "object");
  return query;
}

std::string work_page(store::ClosingConnection& c, const PageQuery& query) {
  bool reading = !query.term.empty() || query.worker || query.object;
  Selection selection = reading ? select_by_reading(c, query) : select_in_database(c, query);
  std::string page = "{\"total_count\": ";
  json::append_integer(page, selection.count);
  page += ", \"total_sum\": ";
  json::append_float(page, selection.total_sum);
  page += ", \"offset\": ";
  json::append_integer(page, query.offset);
  page += ", \"limit\": ";
  json::append_integer(page, query.limit);
  page += ", \"works\": [";
  bool first = true;
  for (std::int64_t id : selection.page) {
    std::size_t before = page.size();
    if (!first) page += ", ";
    if (write_work_record(c, id, page, LineTotals::with)) {
      first = false;
    } else {
      page.resize(before);
    }
  }
  page += "]}";
  return page;
}

void get_work_page(const store::Database& db, http::H& h, const http::RouteParams&, const http::Json&) {
  PageQuery query = read_page_query(h);
  std::string page = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_read();  // the count, the sum and the page of one committed state
    return work_page(c, query);
  });
  h.send_bytes(std::move(page), "application/json; charset=utf-8");
}

}  // namespace korvo::api
