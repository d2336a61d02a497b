// The paged work list, the start screen's figures and the guarded change,
// over a real server. Pages are checked against the full listing sorted and
// filtered here, so the server's two ways of choosing a page (in the
// database, or by reading the rows) must agree with one plain rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_service.hpp"

namespace {

using korvo::json::Json;
using korvo::testing::TestService;

// Builds the request body for one work with a single worker and a single item, so a record's total
// follows from one quantity and one price. The item code is the same for every record, and the
// dashboard test relies on that when it expects exactly one service with the count 6.
Json record(const std::string& date, const std::string& address, const std::string& worker, double quantity,
            double price, const std::string& item = "Kabeļa izbūve") {
  return Json{
      {"address", address},
      {"date", date},
      {"workers", Json::array({worker})},
      {"items", Json::array({Json{
                    {"code", "EL.1"}, {"name", item}, {"unit", "m"}, {"quantity", quantity}, {"unit_price", price}}})},
  };
}

// Seven small records stand behind every test here, posted through the API and then read back as
// one listing. gtest constructs a new fixture for each test, so a record posted in one test does
// not reach the `all` of another. Expected counts such as 12, 7 or 6 depend on these seven
// records, so adding one means going through those numbers.
class WorkPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dates repeat and totals repeat, so the ties decide part of each order.
    const std::vector<Json> records = {
        record("2025-03-05", "Rīga, Brīvības iela 1", "Anna", 2, 10),
        record("2025-03-05", "Jelgava, Lielā iela 3", "Pēteris Ozols", 1, 0.1, "Skapja MONTĀŽA"),
        record("2025-01-20", "rīga, brīvības iela 1", "Anna", 3, 0.7),
        record("2024-12-31", "Ādaži", "Zane", 1, 20),
        record("2025-02-10", "Cēsis", "Anna", 0.3, 0.1),
        record("2025-03-01", "Jelgava, Lielā iela 3", "Zane", 2, 10),
        record("2025-03-05", "Bauska", "Pēteris Ozols", 7, 0.01),
    };
    // A fatal failure in SetUp keeps gtest from running the test body, so no page is ever compared
    // with a half-filled list.
    for (const Json& body : records) ASSERT_EQ(service.post("/api/works", body).status, 201);
    // The listing is read once, here. Records that a test posts later are missing from `all`,
    // which is why such tests either narrow the page to dates after 2025-03-05 or fetch the
    // listing again.
    Json listed = service.get("/api/works").json();
    all.assign(listed.begin(), listed.end());
  }

  // Takes the query with its leading "?" or an empty string for the defaults. The status is
  // checked with EXPECT because gtest's ASSERT macros return without a value and cannot be used in
  // a function that returns Json.
  Json page(const std::string& query) const {
    auto response = service.get("/api/works/page" + query);
    EXPECT_EQ(response.status, 200) << query << ": " << response.body;
    return response.json();
  }

  TestService service;
  std::vector<Json> all;  // the full listing
};

// Keeps the order of the works, so comparing two results checks the order and the membership at
// once.
std::vector<std::int64_t> ids_of(const std::vector<Json>& works) {
  std::vector<std::int64_t> ids;
  for (const Json& work : works) ids.push_back(work["id"]);
  return ids;
}

// Lowers the string byte by byte, which in the default C locale changes ASCII letters only: "Ī"
// stays as it is. For that reason the filters below look for "iela 1" in a folded address and not
// for the whole name. The unsigned char parameter matters, since std::tolower is undefined for the
// negative values that UTF-8 bytes have as plain char.
std::string folded(std::string value) {
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value;
}

// Addresses sort by the Latvian alphabet: Č after C, Ģ after G, long
// vowels with their short ones, lower case before upper, then by id.
TEST_F(WorkPage, AddressesSortInLatvianOrder) {
  // These put a plain letter and its marked one side by side. In byte order the UTF-8 forms of Ā,
  // Č and Ģ would come after every ASCII letter, so "Čiekurkalna iela" would follow "Zaļā iela";
  // the expected order below places it right after "Cēsu iela".
  for (const char* address : {"Zaļā iela", "Čiekurkalna iela", "Ģertrūdes iela", "Cēsu iela", "Ganību dambis"}) {
    ASSERT_EQ(service.post("/api/works", record("2025-04-01", address, "Anna", 1, 1)).status, 201);
  }
  // The ids of the records at an address, oldest first.
  auto ids = [&](const std::string& address) {
    std::vector<std::int64_t> found;
    for (const Json& work : service.get("/api/works").json()) {
      // The comparison is exact, so "rīga, ..." and "Rīga, ..." are looked up separately.
      // Inserting at the front reverses the listing, which matters for the one address held twice,
      // "Jelgava, Lielā iela 3".
      if (work["address"] == address) found.insert(found.begin(), work["id"].get<std::int64_t>());
    }
    return found;
  };
  std::vector<std::int64_t> ascending;
  for (const char* address :
       {"Ādaži", "Bauska", "Cēsis", "Cēsu iela", "Čiekurkalna iela", "Ganību dambis", "Ģertrūdes iela",
        "Jelgava, Lielā iela 3", "rīga, brīvības iela 1", "Rīga, Brīvības iela 1", "Zaļā iela"}) {
    std::vector<std::int64_t> at = ids(address);
    ascending.insert(ascending.end(), at.begin(), at.end());
  }
  // Seven records from the fixture and five from this test: eleven addresses, one of them with two
  // records. A misspelt address would find nothing and only shorten the list, and this check
  // catches that.
  ASSERT_EQ(ascending.size(), 12u);
  auto shown = [&](const std::string& order) {
    std::vector<std::int64_t> listed;
    // The answer needs a name of its own: looping over `page(...)["works"]` directly would leave a
    // reference into a temporary that is already destroyed.
    Json answer = page("?sort=address&order=" + order);
    for (const Json& work : answer["works"]) listed.push_back(work["id"]);
    return listed;
  };
  EXPECT_EQ(shown("asc"), ascending);
  // Descending: the reverse, the two records of one address by id descending too.
  EXPECT_EQ(shown("desc"), std::vector<std::int64_t>(ascending.rbegin(), ascending.rend()));
}

// Each case states a query together with the plain rule it should obey. The loop filters `all`,
// sorts it and cuts out the slice, then compares ids, count, sum and the echoed offset and limit
// with the server's answer.
TEST_F(WorkPage, PagesAreTheFilteredListingSortedAndSliced) {
  using Filter = std::function<bool(const Json&)>;
  using Less = std::function<bool(const Json&, const Json&)>;
  // Equal keys are decided by id in the same direction as the key. For the three records of
  // 2025-03-05 a descending page therefore begins with the highest id. Ids are unique, so no two
  // records compare as equal and only one order is right. ISO dates compare correctly as text.
  auto by = [](const char* key, bool ascending) -> Less {
    return [=](const Json& a, const Json& b) {
      if (a[key] != b[key]) return ascending ? a[key] < b[key] : b[key] < a[key];
      return ascending ? a["id"] < b["id"] : b["id"] < a["id"];
    };
  };
  Filter any = [](const Json&) { return true; };
  // `offset` and `limit` are what the server must report back, so a case whose query leaves them
  // out carries the defaults 0 and 50.
  struct Case {
    std::string query;
    Filter keep;
    Less order;
    std::size_t offset, limit;
  };
  // Offset 6 with limit 3 leaves one of seven records, and offset 40 leaves an empty page whose
  // count and sum still cover all seven. Both ends of a period are included, and a date may be
  // given in either form. In the queries "+" stands for a space, so the doubled "++" in an
  // object's name checks that a run of spaces counts as one.
  const std::vector<Case> cases = {
      {"", any, by("work_date", false), 0, 50},
      {"?limit=2&offset=1", any, by("work_date", false), 1, 2},
      {"?limit=3&offset=6", any, by("work_date", false), 6, 3},
      {"?offset=40", any, by("work_date", false), 40, 50},
      {"?sort=date&order=asc", any, by("work_date", true), 0, 50},
      {"?sort=total&order=desc&limit=4", any, by("total", false), 0, 4},
      {"?sort=total&order=asc", any, by("total", true), 0, 50},
      {"?sort=document_id&order=asc", any, by("document_id", true), 0, 50},
      {"?from=2025-01-01&to=05.03.2025&sort=date&order=asc",
       [](const Json& w) { return w["work_date"] >= "2025-01-01" && w["work_date"] <= "2025-03-05"; },
       by("work_date", true), 0, 50},
      {"?from=2025-03-02", [](const Json& w) { return w["work_date"] >= "2025-03-02"; }, by("work_date", false), 0, 50},
      // Searches: without diacritics or case, across the joined fields.
      {"?q=briv", [](const Json& w) { return folded(w["address"]).find("iela 1") != std::string::npos; },
       by("work_date", false), 0, 50},
      {"?q=MONTAZA", [](const Json& w) { return w["items"][0]["name"] == "Skapja MONTĀŽA"; }, by("work_date", false), 0,
       50},
      {"?q=05.03.2025&sort=total", [](const Json& w) { return w["work_date"] == "2025-03-05"; }, by("total", false), 0,
       50},
      {"?q=ozols&limit=1&offset=1", [](const Json& w) { return w["workers"][0] == "Pēteris Ozols"; },
       by("work_date", false), 1, 1},
      {"?q=nav+tada", [](const Json&) { return false; }, by("work_date", false), 0, 50},
      // Filters: a worker or an object, by the name as it reads, in any case.
      {"?worker=ANNA&sort=date&order=asc", [](const Json& w) { return w["workers"][0] == "Anna"; },
       by("work_date", true), 0, 50},
      {"?object=R%C4%AAGA,+BR%C4%AAV%C4%AABAS++IELA+1",
       [](const Json& w) { return folded(w["address"]).find("iela 1") != std::string::npos; }, by("work_date", false),
       0, 50},
      {"?object=Jelgava,+Liel%C4%81+iela+3&worker=Zane&from=2025-01-01",
       [](const Json& w) { return w["address"] == "Jelgava, Lielā iela 3" && w["workers"][0] == "Zane"; },
       by("work_date", false), 0, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<Json> expected;
    for (const Json& work : all) {
      if (c.keep(work)) expected.push_back(work);
    }
    std::stable_sort(expected.begin(), expected.end(), c.order);
    // The sum covers every record that passes the filter, not just the slice: with
    // "?limit=2&offset=1" it still adds seven totals. Whole cents are added as integers, so the
    // expected figure carries no rounding error from adding doubles.
    std::int64_t cents = 0;
    for (const Json& work : expected) cents += std::llround(work["total"].get<double>() * 100);
    std::vector<Json> slice;
    // An offset past the end makes the first condition false at once and leaves the slice empty.
    for (std::size_t i = c.offset; i < expected.size() && i < c.offset + c.limit; ++i) slice.push_back(expected[i]);

    Json answer = page(c.query);
    EXPECT_EQ(answer["total_count"], expected.size());
    EXPECT_EQ(answer["total_sum"], static_cast<double>(cents) / 100);
    EXPECT_EQ(answer["offset"], c.offset);
    EXPECT_EQ(answer["limit"], c.limit);
    std::vector<Json> works(answer["works"].begin(), answer["works"].end());
    EXPECT_EQ(ids_of(works), ids_of(slice));
    // Each record on the page is the record as the listing shows it, each
    // item with its line total beside.
    if (!works.empty()) {
      Json listed = slice.front();
      for (Json& item : listed["items"]) {
        // Rounded to cents like the server's figure: 0.3 at 0.1 gives 0.03. The page adds this
        // field and the listing does not have it, so it has to be put in before the whole records
        // can be compared.
        item["line_total"] = std::round(item["quantity"].get<double>() * item["unit_price"].get<double>() * 100) / 100;
      }
      EXPECT_EQ(works.front(), listed);
    }
  }
}

TEST_F(WorkPage, TheSumOfAPageIsExactInCents) {
  // Thirty totals of 0.13 added as doubles give 3.8999999999999977.
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(service.post("/api/works", record("2026-01-02", "Ogre", "Ilze", 1, 0.1)).status, 201);
  }
  // The period leaves out the fixture's records, and limit=1 shows that count and sum describe all
  // thirty matches and not the single record returned.
  Json answer = page("?from=2026-01-01&limit=1");
  ASSERT_EQ(answer["works"][0]["total"], 0.13);
  EXPECT_EQ(answer["total_count"], 30);
  EXPECT_EQ(answer["total_sum"], 3.9);
}

// Totals far beyond what fits in 64-bit cents still add up, in the
// database's sum and in the sum of records read one by one, on the list and
// on the start screen.
TEST_F(WorkPage, LargeTotalsAddUpExactly) {
  // 10^20 at 21 % VAT: a total of 1.21e20, exact as a double; with 0.13
  // beside it the exact sum has more digits than a double holds.
  for (int i = 0; i < 2; ++i) {
    // In cents such a total is 1.21e22, while a signed 64-bit integer ends near 9.22e18.
    ASSERT_EQ(service.post("/api/works", record("2027-05-02", "Tukums", "Ilze", 1, 1e20)).status, 201);
  }
  ASSERT_EQ(service.post("/api/works", record("2027-05-03", "Tukums", "Ilze", 1, 0.1)).status, 201);
  Json one = page("?from=2027-05-02&to=2027-05-02&limit=1");
  ASSERT_EQ(one["works"][0]["total"], 1.21e20);
  // The same three records are chosen by period alone, by a search and by a worker, and each
  // choice must give the same sum.
  for (const char* query : {"?from=2027-01-01", "?from=2027-01-01&q=tukums", "?from=2027-01-01&worker=Ilze"}) {
    SCOPED_TRACE(query);
    Json answer = page(query);
    EXPECT_EQ(answer["total_count"], 3);
    // Near 2.42e20 neighbouring doubles lie 32768 apart, so the 0.13 disappears when the exact sum
    // is rounded to a double.
    EXPECT_EQ(answer["total_sum"], 2.42e20) << "242000000000000000000.13 as the nearest double";
  }
  auto dashboard = service.get("/api/dashboard?today=2027-05-21");
  ASSERT_EQ(dashboard.status, 200) << dashboard.body;
  Json figures = dashboard.json();
  EXPECT_EQ(figures["month"]["total"], 2.42e20);
  EXPECT_EQ(figures["year"]["total"], 2.42e20);
  // The months are counted from zero, so index 4 is May.
  EXPECT_EQ(figures["by_month"][4]["total"], 2.42e20);
  EXPECT_EQ(figures["by_month"][4]["count"], 3);
}

TEST_F(WorkPage, BadParametersAreRefusedWithTheirText) {
  // The messages are compared word for word. The upper bound for the offset is the largest signed
  // 64-bit integer less 500, the largest limit, so offset plus limit still fits. A number too long
  // for 64 bits gets the same answer as a negative one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"?limit=0", "Parametram \"limit\" jābūt veselam skaitlim no 1 līdz 500."},
      {"?limit=501", "Parametram \"limit\" jābūt veselam skaitlim no 1 līdz 500."},
      {"?limit=ten", "Parametram \"limit\" jābūt veselam skaitlim no 1 līdz 500."},
      {"?offset=-1", "Parametram \"offset\" jābūt veselam skaitlim no 0 līdz 9223372036854775307."},
      {"?offset=99999999999999999999", "Parametram \"offset\" jābūt veselam skaitlim no 0 līdz 9223372036854775307."},
      {"?sort=price", "Kārtot var pēc \"date\", \"document_id\", \"address\" vai \"total\"."},
      {"?order=up", "Secībai jābūt \"asc\" vai \"desc\"."},
      {"?from=2025-02-30", "Parametram \"from\" jābūt datumam (YYYY-MM-DD vai DD.MM.YYYY)."},
      {"?to=vakar", "Parametram \"to\" jābūt datumam (YYYY-MM-DD vai DD.MM.YYYY)."},
  };
  for (const auto& [query, message] : cases) {
    SCOPED_TRACE(query);
    auto response = service.get("/api/works/page" + query);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.json()["error"], message);
  }
}

TEST_F(WorkPage, DashboardFiguresOfTheMonthTheYearAndTheBusiest) {
  auto response = service.get("/api/dashboard?today=2025-03-21");
  ASSERT_EQ(response.status, 200) << response.body;
  Json figures = response.json();
  auto total_of = [&](const std::function<bool(const Json&)>& keep) {
    std::int64_t cents = 0, count = 0;
    for (const Json& work : all) {
      if (keep(work)) cents += std::llround(work["total"].get<double>() * 100), ++count;
    }
    return std::pair{count, static_cast<double>(cents) / 100};
  };
  // A lower bound is enough because no record is later than 2025-03-05. "2025-03-01" passes as
  // text since a longer string sorts after its own prefix. That gives four records for the month
  // and six for the year.
  auto [month_count, month_total] = total_of([](const Json& w) { return w["work_date"] >= "2025-03"; });
  EXPECT_EQ(figures["month"]["count"], month_count);
  EXPECT_EQ(figures["month"]["total"], month_total);
  auto [year_count, year_total] = total_of([](const Json& w) { return w["work_date"] >= "2025"; });
  EXPECT_EQ(figures["year"]["year"], "2025");
  EXPECT_EQ(figures["year"]["count"], year_count);
  EXPECT_EQ(figures["year"]["total"], year_total);
  EXPECT_EQ(figures["all"]["count"], all.size());

  ASSERT_EQ(figures["by_month"].size(), 12u);
  EXPECT_EQ(figures["by_month"][2]["month"], "2025-03");
  EXPECT_EQ(figures["by_month"][2]["count"], month_count);
  // A month without records still has its entry, with a count of zero.
  EXPECT_EQ(figures["by_month"][11]["count"], 0);

  // One service code; its total is the sum of the year's line totals.
  ASSERT_EQ(figures["top_services"].size(), 1u);
  EXPECT_EQ(figures["top_services"][0]["code"], "EL.1");
  EXPECT_EQ(figures["top_services"][0]["count"], 6);
  // Line totals carry no VAT, so this figure is lower than the year's total above. The record of
  // 2024-12-31 belongs to another year and is left out of both the count and the sum.
  EXPECT_EQ(figures["top_services"][0]["total"], 42.3);  // 20 + 0.1 + 2.1 + 0.03 + 20 + 0.07

  ASSERT_GE(figures["top_workers"].size(), 3u);
  EXPECT_EQ(figures["top_workers"][0]["name"], "Anna");
  EXPECT_EQ(figures["top_workers"][0]["count"], 3);

  ASSERT_EQ(figures["recent"].size(), 5u);
  EXPECT_EQ(figures["recent"][0]["id"], all.front()["id"]);

  EXPECT_EQ(service.get("/api/dashboard?today=31.02.2025").status, 400);

  // The month ends on its real last day.
  const std::pair<const char*, const char*> month_ends[] = {
      {"2025-02-10", "2025-02-28"}, {"2024-02-29", "2024-02-29"}, {"1900-02-01", "1900-02-28"},
      {"2000-02-01", "2000-02-29"}, {"2025-04-30", "2025-04-30"}, {"2025-06-01", "2025-06-30"},
      {"2025-12-31", "2025-12-31"}, {"2025-03-21", "2025-03-31"},
  };
  // 1900 is not a leap year and 2000 is, by the Gregorian rule for centuries, so a plain division
  // by four would fail on the first. The first eight characters of the date, such as "2025-02-",
  // followed by "01" give the start of the month.
  for (const auto& [today, last] : month_ends) {
    SCOPED_TRACE(today);
    Json month = service.get(std::string("/api/dashboard?today=") + today).json()["month"];
    EXPECT_EQ(month["to"], last);
    EXPECT_EQ(month["from"], std::string(today).substr(0, 8) + "01");
  }
}

TEST_F(WorkPage, AChangeFromAnOlderRevisionIsRefused) {
  std::int64_t id = all.back()["id"];
  std::string target = "/api/works/" + std::to_string(id);
  Json change = record("2025-05-05", "Tukums", "Anna", 1, 1);

  change["base_revision"] = 1;
  ASSERT_EQ(service.put(target, change).status, 200);  // now revision 2
  change["address"] = "Talsi";
  auto stale = service.put(target, change);  // still from revision 1
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.json()["error"],
            "Šo ierakstu kopš atvēršanas ir mainījis kāds cits (tagad revīzija 2). Pārlādē to, lai redzētu jaunāko "
            "versiju.");
  // The refused change must not have written anything: "Talsi" was sent, "Tukums" is still stored.
  EXPECT_EQ(service.get(target).json()["address"], "Tukums");

  // The revision has to be a JSON number. The same value as a string is answered with 400, not
  // treated as absent.
  change["base_revision"] = "2";
  EXPECT_EQ(service.put(target, change).status, 400);
  change["base_revision"] = 2;
  EXPECT_EQ(service.put(target, change).status, 200);
  change.erase("base_revision");  // without it, a change is made as before
  EXPECT_EQ(service.put(target, change).status, 200);
  // The record began at revision 1 and three changes were accepted; the two refused ones did not
  // raise it.
  EXPECT_EQ(service.get(target).json()["revision"], 4);
}

}  // namespace
