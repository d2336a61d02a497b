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
#include <utility>
#include <vector>

#include "common_core/core/error.hpp"
#include "common_core/core/integer_readers.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/api/works/totals_sum.hpp"
#include "korvo/server/api/works/work_json.hpp"
#include "korvo/server/store/work_search_index.hpp"

namespace korvo::api {
namespace {

using store::RowView;

// Upper bound of limit; it is also taken off the top of the offset's range in read_page_query.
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

// A blank name counts as absent, so it does not by itself push work_page onto the slower reading
// path. The object is later compared for equality with an address put through the same two steps;
// changing one side alone would stop the matches.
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
  // An always true condition, so each bound can be added with AND. With no bounds the clause
  // selects every record.
  std::string clause = " WHERE 1";
  // Dates as YYYY-MM-DD sort as text in calendar order, so plain comparison is enough. Values must
  // be pushed in the order of their placeholders.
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
  // Starts with a blank when not empty, as append_form puts one before each text, so it can be
  // joined directly to the record's own fields.
  std::string search;                // the children's part of the search text, in search form
  std::vector<std::string> workers;  // casefolded
};

// Appends a text already in search form, after one blank.
void append_form(std::string& out, std::string_view form) {
  // The blank keeps neighbouring fields apart: "12" followed by "34" gives "12 34", in which
  // "1234" is not found.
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
      // Once full, nothing is evicted: texts already kept are still reused, new ones are converted
      // each time they occur.
      if (forms_.size() >= kMaxKept) return append_search(out, text);
      found = forms_.emplace(std::string(text), text::search_form(text)).first;
    }
    append_form(out, found->second);
  }

 private:
  // Together with std::equal_to<> this lets find take a string_view without building a std::string
  // for each row.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  static constexpr std::size_t kMaxKept = 4096;
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> forms_;
};

// Reads only the child tables the filters need; with an object filter alone it runs no query. A
// record without child rows has no entry, so callers must allow for a missing one.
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
  // "2024-03-07" becomes "07.03.2024". Text of another length is returned as it stands, which also
  // keeps the substr positions in range.
  if (date.size() != 10) return std::string(date);
  return std::string(date.substr(8, 2)) + "." + std::string(date.substr(5, 2)) + "." + std::string(date.substr(0, 4));
}

struct Selection {
  std::int64_t count = 0;
  double total_sum = 0.0;  // the exact sum of all selected, once known
  TotalsSum sum;           // while the selected are read one by one
  std::vector<std::int64_t> page;
  bool listed = false;            // records were read to select them: `all` holds every one
  std::vector<std::int64_t> all;  // the selected ids in order, when listed
};

void take(Selection& selection, const PageQuery& query, std::int64_t id, double total) {
  if (selection.count >= query.offset && selection.count < query.offset + query.limit) selection.page.push_back(id);
  ++selection.count;
  selection.sum.add(total);
  selection.all.push_back(id);
}

// The page of a selection known before.
Selection from_known(store::ClosingConnection& c, const PageQuery& query, const PageSelection& known) {
  Selection selection;
  selection.count = known.count;
  selection.total_sum = known.total_sum;
  if (known.ids) {
    const std::vector<std::int64_t>& ids = *known.ids;
    auto begin = static_cast<std::size_t>(std::min<std::int64_t>(query.offset, static_cast<std::int64_t>(ids.size())));
    auto end = std::min(ids.size(), begin + static_cast<std::size_t>(query.limit));
    selection.page.assign(ids.begin() + static_cast<std::ptrdiff_t>(begin),
                          ids.begin() + static_cast<std::ptrdiff_t>(end));
    return selection;
  }
  store::Params params;
  std::string where = period_clause(query, params);
  params.emplace_back(query.limit);
  params.emplace_back(query.offset);
  c.each_row("SELECT id FROM works" + where + " ORDER BY " + order_by(query) + " LIMIT ? OFFSET ?", params,
             [&](const RowView& row) { selection.page.push_back(row.integer(0)); });
  return selection;
}

Selection select_in_database(store::ClosingConnection& c, const PageQuery& query, PageReading reading) {
  store::Params params;
  std::string where = period_clause(query, params);
  bool whole_list = !query.from && !query.to && reading == PageReading::indexed;
  TotalsFigures figures = whole_list ? totals_of_all(c) : totals_of(c, where, params);
  return from_known(c, query, PageSelection{figures.count, figures.amount, nullptr});
}

Selection select_by_reading(store::ClosingConnection& c, const PageQuery& query) {
  std::unordered_map<std::int64_t, RecordFacts> facts = record_facts(c, query);
  Selection selection;
  selection.listed = true;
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

// The search through the index of search texts: the records whose text
// holds the term, found by the trigram index or, for a term too short for
// it, by reading the stored texts (instr compares bytes at character
// starts, which for texts in search form is a substring's find); the
// worker and the object are checked on those alone. Finds what
// select_by_reading finds, in the same order.
Selection select_by_index(store::ClosingConnection& c, const PageQuery& query) {
  Selection selection;
  selection.listed = true;
  store::Params params;
  std::string where = period_clause(query, params);
  // The address only where the object asks for it: the rows are sorted.
  std::string columns = std::string("SELECT works.id, works.total") + (query.object ? ", works.address" : "");
  std::string sql;
  if (store::indexable_term(query.term)) {
    // Each found entry looks its record up at once: an IN list of every
    // found id would first be built and kept in memory.
    sql = columns + " FROM " + store::WORK_SEARCH_INDEX + " JOIN works ON works.id = " + store::WORK_SEARCH_INDEX +
          ".rowid" + where + " AND " + store::WORK_SEARCH_INDEX + " MATCH ?";
    params.emplace_back(store::index_phrase(query.term));
  } else {
    sql = columns + " FROM works" + where + " AND id IN (SELECT work_id FROM " + store::WORK_SEARCH_TEXT +
          " WHERE instr(text, ?) > 0)";
    params.emplace_back(query.term);
  }
  c.each_row(sql + " ORDER BY " + order_by(query), params, [&](const RowView& row) {
    std::int64_t id = row.integer(0);
    if (query.object && text::casefold(text::collapse_spaces(row.text(2))) != *query.object) return;
    if (query.worker) {
      bool named = false;
      c.each_row("SELECT worker_name FROM work_workers WHERE work_id = ?", {id},
                 [&](const RowView& worker) { named = named || text::casefold(worker.text(0)) == *query.worker; });
      if (!named) return;
    }
    take(selection, query, id, row.real(1));
  });
  selection.total_sum = selection.sum.amount();
  return selection;
}

// The stored texts of `sql` (one column, distinct) whose form `fold` gives
// is `wanted`: at most MAX_NAMES, nullopt beyond.
constexpr std::size_t MAX_NAMES = 256;

template <class Fold>
std::optional<std::vector<std::string>> stored_names(store::ClosingConnection& c, const char* sql,
                                                     const std::string& wanted, Fold fold) {
  std::vector<std::string> names;
  c.each_row(sql, {}, [&](const RowView& row) {
    if (row.type(0) == RowView::Type::text && fold(row.text(0)) == wanted) names.emplace_back(row.text(0));
  });
  if (names.size() > MAX_NAMES) return std::nullopt;
  return names;
}

std::string placeholders(std::size_t count) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) list += i == 0 ? "?" : ", ?";
  return list;
}

// A worker's or an object's records without a term: the stored names that
// fold to the asked one are found among the distinct ones, then the records
// that carry them, so no record's rows are read one by one. Finds what
// select_by_reading finds, in the same order; nullopt where too many
// stored names fold alike.
std::optional<Selection> select_by_names(store::ClosingConnection& c, const PageQuery& query) {
  Selection selection;
  selection.listed = true;
  store::Params params;
  std::string sql = "SELECT id, total FROM works" + period_clause(query, params);
  auto narrow = [&](const std::optional<std::vector<std::string>>& names, const std::string& clause) {
    if (!names) return false;
    sql += " AND " + clause + " IN (" + placeholders(names->size()) + (names->empty() ? "NULL" : "") + ")";
    for (const std::string& name : *names) params.emplace_back(name);
    return true;
  };
  if (query.worker) {
    auto names = stored_names(c, "SELECT DISTINCT worker_name FROM work_workers", *query.worker,
                              [](std::string_view name) { return text::casefold(name); });
    if (!narrow(names, "id IN (SELECT work_id FROM work_workers WHERE worker_name")) return std::nullopt;
    sql += ")";
  }
  if (query.object) {
    auto names = stored_names(c, "SELECT DISTINCT address FROM works", *query.object,
                              [](std::string_view address) { return text::casefold(text::collapse_spaces(address)); });
    if (!narrow(names, "address")) return std::nullopt;
  }
  c.each_row(sql + " ORDER BY " + order_by(query), params,
             [&](const RowView& row) { take(selection, query, row.integer(0), row.real(1)); });
  selection.total_sum = selection.sum.amount();
  return selection;
}

Selection select(store::ClosingConnection& c, const PageQuery& query, PageReading reading) {
  if (query.term.empty() && !query.worker && !query.object) return select_in_database(c, query, reading);
  if (reading == PageReading::indexed && query.term.empty()) {
    if (std::optional<Selection> named = select_by_names(c, query)) return std::move(*named);
  }
  bool by_index = reading == PageReading::indexed && !query.term.empty() && store::work_search_current(c);
  return by_index ? select_by_index(c, query) : select_by_reading(c, query);
}

std::string page_text(store::ClosingConnection& c, const PageQuery& query, const Selection& selection) {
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

// The key of what a query selects: its filters, and its order where the
// selected ids are kept.
std::string selection_key(const PageQuery& query) {
  std::string key;
  auto part = [&](std::string_view value) {
    key += std::to_string(value.size());
    key += ':';
    key += value;
  };
  part(query.term);
  part(query.from.value_or(""));
  part(query.to.value_or(""));
  part(query.worker ? "w" + *query.worker : "");
  part(query.object ? "o" + *query.object : "");
  if (!query.term.empty() || query.worker || query.object) {
    part(std::string(order_by(query)));
  }
  return key;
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

std::string work_page(store::ClosingConnection& c, const PageQuery& query, PageReading reading) {
  return page_text(c, query, select(c, query, reading));
}

WorkPages::WorkPages(std::shared_ptr<const store::Database> db) : db_(std::move(db)), watch_(db_->file()) {}

std::string WorkPages::page(const PageQuery& query) const {
  std::string key = selection_key(query);
  store::DataState before = watch_.now();
  std::optional<PageSelection> known = selections_.find(key, before);
  std::optional<PageSelection> found;
  auto render = [&](bool use_known) {
    return store::with_block(*db_, [&](store::ClosingConnection& c) {
      c.begin_read();  // the count, the sum and the page of one committed state
      if (use_known) return page_text(c, query, from_known(c, query, *known));
      Selection selection = select(c, query, PageReading::indexed);
      std::string text = page_text(c, query, selection);
      auto ids =
          selection.listed ? std::make_shared<const std::vector<std::int64_t>>(std::move(selection.all)) : nullptr;
      found = PageSelection{selection.count, selection.total_sum, std::move(ids)};
      return text;
    });
  };
  std::string text = render(known.has_value());
  // The block saw the state of `before` only if nothing was committed
  // until after it ended; otherwise the kept figures may not fit its rows.
  bool unchanged = watch_.now() == before;
  if (known && !unchanged) return render(false);
  if (found && unchanged) selections_.keep(key, before, std::move(*found));
  return text;
}

void get_work_page(const WorkPages& pages, http::H& h, const http::RouteParams&, const http::Json&) {
  PageQuery query = read_page_query(h);
  h.send_bytes(pages.page(query), "application/json; charset=utf-8");
}

}  // namespace korvo::api
