// The start screen's figures, each one query (or one pass) over the year.
#include "korvo/server/api/works/work_dashboard.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "common_core/core/error.hpp"
#include "common_core/core/number_readers.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/api/works/totals_sum.hpp"
#include "korvo/server/store/local_time.hpp"

namespace korvo::api {
namespace {

using http::Json;
using store::RowView;

// Applies to services and workers; recent() carries its own limit in its SQL.
constexpr std::size_t TOP = 5;

// Count and total of the records whose work date lies in [from, to].
Json count_and_total(store::ClosingConnection& c, const std::string& from, const std::string& to) {
  // Dates stored as YYYY-MM-DD sort as text in calendar order, so plain comparison selects the
  // range, both ends included.
  TotalsFigures figures = totals_of(c, " WHERE work_date >= ? AND work_date <= ?", {from, to});
  return Json{{"count", figures.count}, {"total", figures.amount}};
}

// The query returns only months that have records, in no set order. They are gathered by key first
// and then laid out as twelve entries from January to December, with zeros where nothing was
// found.
Json by_month(store::ClosingConnection& c, const std::string& year) {
  std::map<std::string, TotalsFigures> months;  // by YYYY-MM
  for_each_group_total(
      c, "substr(work_date, 1, 7)", " WHERE work_date >= ? AND work_date <= ?", {year + "-01-01", year + "-12-31"},
      [&](std::string_view month, const TotalsFigures& figures) { months[std::string(month)] = figures; });
  Json list = Json::array();
  for (int month = 1; month <= 12; ++month) {
    // Must match the text substr cuts from the date, hence the padding: "2024-03" for March,
    // "2024-11" for November.
    std::string key = year + (month < 10 ? "-0" : "-") + std::to_string(month);
    auto found = months.find(key);
    TotalsFigures figures = found == months.end() ? TotalsFigures{} : found->second;
    list.push_back(Json{{"month", key}, {"count", figures.count}, {"total", figures.amount}});
  }
  return list;
}

struct Service {
  std::string code;
  std::string name;
  std::int64_t count = 0;
  core::Decimal quantity;
  core::Decimal total;
};

// Groups the year's item lines by code in memory, since line totals need decimal rounding that
// SQL's doubles would not give, then ranks the groups by total.
Json top_services(store::ClosingConnection& c, const std::string& year) {
  std::map<std::string, Service> services;  // by the code's ASCII upper case
  // The order by line id matters: the first line of a code decides how the code is shown, the last
  // one which name is shown.
  c.each_row(
      "SELECT i.code, i.name, i.quantity, i.unit_price FROM work_items AS i JOIN works AS w ON w.id = i.work_id "
      "WHERE w.work_date >= ? AND w.work_date <= ? ORDER BY i.id",
      {year + "-01-01", year + "-12-31"}, [&](const RowView& row) {
        std::string code(row.text(0));
        // Codes that differ only in outer blanks or ASCII case share an entry, so " ab1" and "AB1"
        // count as one service, shown as "ab1" if that line came first.
        Service& service = services[text::upper_ascii(text::strip(code))];
        if (service.code.empty()) service.code = text::strip(code);
        service.name = std::string(row.text(1));  // the latest line's name
        core::Decimal quantity = core::decimal_from_double(row.real(2));
        core::Decimal price = core::decimal_from_double(row.real(3));
        try {
          // Each line is rounded to cents before it is added, as on the record itself. Three lines
          // of 1 x 0.333 make 0.33 each and 0.99 together, where rounding only the sum would give
          // 1.00. If the arithmetic throws, the assignment has not happened and the total so far
          // stands.
          service.total = service.total + core::money_round(quantity * price);
        } catch (const core::ArithmeticError&) {
          // A line beyond the context's digits counts with no total.
        }
        service.quantity = service.quantity + quantity;
        ++service.count;
      });
  // Sorting pointers avoids copying the entries. They stay valid because nothing is added to the
  // map after this.
  std::vector<Service*> ranked;
  for (auto& [key, service] : services) ranked.push_back(&service);
  std::sort(ranked.begin(), ranked.end(), [](const Service* a, const Service* b) {
    // Totals are compared as decimals, before any conversion to double; equal totals fall back to
    // the code so that the order is the same on each call.
    if (a->total != b->total) return a->total > b->total;
    return a->code < b->code;
  });
  Json list = Json::array();
  for (std::size_t i = 0; i < ranked.size() && i < TOP; ++i) {
    list.push_back(Json{{"code", ranked[i]->code},
                        {"name", ranked[i]->name},
                        {"count", ranked[i]->count},
                        {"quantity", core::fnum(ranked[i]->quantity)},
                        {"total", core::fnum(ranked[i]->total)}});
  }
  return list;
}

struct WorkerFigures {
  std::string name;
  std::int64_t count = 0;
  TotalsSum sum;
  double total = 0.0;  // the sum's amount, once all are added
};

// A record with several workers gives one row for each, and each is credited with its whole total:
// a record of 100.00 with two workers adds 100.00 to both. The workers' totals can therefore
// exceed the year's.
Json top_workers(store::ClosingConnection& c, const std::string& year) {
  std::map<std::string, WorkerFigures> workers;  // by casefolded name
  c.each_row(
      "SELECT ww.worker_name, w.total FROM work_workers AS ww "
      "JOIN works AS w ON w.id = ww.work_id WHERE w.work_date >= ? AND w.work_date <= ? ORDER BY w.id",
      {year + "-01-01", year + "-12-31"}, [&](const RowView& row) {
        // Spellings that differ only in case are one worker, shown as written in the record with
        // the lowest id.
        WorkerFigures& worker = workers[text::casefold(row.text(0))];
        if (worker.name.empty()) worker.name = std::string(row.text(0));
        ++worker.count;
        // A record without a total still counts as work done; it just adds no amount.
        if (row.type(1) != RowView::Type::null) worker.sum.add(row.real(1));
      });
  std::vector<WorkerFigures*> ranked;
  for (auto& [key, worker] : workers) {
    // Worked out once here, so the sort does not convert the sum again at each comparison.
    worker.total = worker.sum.amount();
    ranked.push_back(&worker);
  }
  std::sort(ranked.begin(), ranked.end(), [](const WorkerFigures* a, const WorkerFigures* b) {
    // The number of records decides first: 12 records worth 500 rank above 11 worth 9000. Total
    // and then name only break ties.
    if (a->count != b->count) return a->count > b->count;
    if (a->total != b->total) return a->total > b->total;
    return a->name < b->name;
  });
  Json list = Json::array();
  for (std::size_t i = 0; i < ranked.size() && i < TOP; ++i) {
    list.push_back(Json{{"name", ranked[i]->name}, {"count", ranked[i]->count}, {"total", ranked[i]->total}});
  }
  return list;
}

// Takes the latest by work date over all years, whatever today is. The higher id goes first within
// a day, and values pass through as stored, so a NULL becomes null.
Json recent(store::ClosingConnection& c) {
  Json list = Json::array();
  c.each_row("SELECT id, document_id, work_date, address, total FROM works ORDER BY work_date DESC, id DESC LIMIT 5",
             {}, [&](const RowView& row) {
               list.push_back(Json{{"id", row.integer(0)},
                                   {"document_id", row.value(1)},
                                   {"work_date", row.value(2)},
                                   {"address", row.value(3)},
                                   {"total", row.value(4)}});
             });
  return list;
}

}  // namespace

// Cuts year and month out of today by position, so it must already be YYYY-MM-DD. The figures come
// from separate queries and agree with each other only if the caller holds one read transaction
// around them.
Json dashboard(store::ClosingConnection& c, const std::string& today) {
  std::string year = today.substr(0, 4);
  std::string month = today.substr(0, 7);
  // The month's real length is used, so for 2024-02-10 the range ends at 2024-02-29. A month has
  // at least 28 days, so the day never needs a leading zero.
  int last_day = core::days_in_month(std::stoi(year), std::stoi(today.substr(5, 2)));
  std::string month_end = month + "-" + std::to_string(last_day);
  Json figures = Json::object();
  Json this_month = count_and_total(c, month + "-01", month_end);
  figures["month"] =
      Json{{"from", month + "-01"}, {"to", month_end}, {"count", this_month["count"]}, {"total", this_month["total"]}};
  Json this_year = count_and_total(c, year + "-01-01", year + "-12-31");
  figures["year"] = Json{{"year", year}, {"count", this_year["count"]}, {"total", this_year["total"]}};
  // The bounds enclose every date in YYYY-MM-DD form; a row whose work_date is NULL matches
  // neither comparison and is left out.
  figures["all"] = count_and_total(c, "0000-00-00", "9999-99-99");
  figures["by_month"] = by_month(c, year);
  figures["top_services"] = top_services(c, year);
  figures["top_workers"] = top_workers(c, year);
  figures["recent"] = recent(c);
  return figures;
}

void get_dashboard(const SharedReads& reads, http::H& h, const http::RouteParams&, const http::Json&) {
  std::string today = store::now().substr(0, 10);
  if (std::optional<std::string> given = h.query_param("today")) {
    try {
      // Normalizing before the key is built lets both spellings share an answer: "05.03.2024" and
      // "2024-03-05" both end up as "dashboard?today=2024-03-05". A request without the parameter
      // on that day uses the same key.
      today = core::normalize_work_date(text::strip(*given));
    } catch (const Error&) {
      throw invalid_input("Parametram \"today\" jābūt datumam (YYYY-MM-DD vai DD.MM.YYYY).");
    }
  }
  // Every figure of one committed state, shared while it holds.
  reads.send(h, "dashboard?today=" + today, [&today](store::ClosingConnection& c, http::ChunkedBody& out) {
    // The text depends only on the stored data and on today, which is why today is all the key has
    // to tell apart.
    out.tail() += json::dump_api(dashboard(c, today));
  });
}

}  // namespace korvo::api
