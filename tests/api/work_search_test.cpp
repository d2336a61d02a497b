// The list's search through the index of search texts, against the search
// that reads every record and its rows: over a few thousand records of
// mixed texts and a few hundred terms both must give the same page (the
// same records in the same order, the same count and sum), also after the
// records change through the service, behind its back, and by a restore.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common_core/core/text.hpp"
#include "korvo/server/api/works/work_page.hpp"
#include "korvo/server/store/init_db.hpp"
#include "korvo/server/store/work_search_index.hpp"
#include "tests/support/test_service.hpp"

namespace {

using korvo::json::Json;
using korvo::testing::TestService;
using korvo::testing::work_request;
namespace api = korvo::api;
namespace store = korvo::store;
namespace text = korvo::text;

// The first address is the beginning of the second once case is ignored. Searching for it must
// find both, while filtering by it as an object must find only the first. The Jelgava address
// holds two spaces in a row, and a test below asks for it with one.
const std::vector<std::string> ADDRESSES = {
    "Rīga, Brīvības iela 12",
    "rīga, brīvības iela 120",
    "Jelgava,  Lielā iela 3",
    "Ādaži, Gaujas iela 5",
    "Cēsis, Rīgas iela 1",
    "ŽIRGU IELA 7",
    "Daugavpils, Saules 15",
    "Ķekava, Skolas iela 2",
    "Liepāja, Jūras iela 44a",
    "Ogre \"Centrs\"",
    "Smiltene",
    "Ventspils, Ostas 1-15",
};
const std::vector<std::string> WORKERS = {"Anna Ozola",  "Jānis Bērziņš", "Ēriks Krūmiņš",
                                          "Līga Vītola", "Pēteris",       "ZANE LIEPA"};
const std::vector<std::string> ITEMS = {"Kabeļa ievilkšana",   "Caurules nomaiņa", "Skapja MONTĀŽA",
                                        "Rozetes uzstādīšana", "Šķūņa remonts",    "Darbs"};
// "EL.1" begins "EL.17", which begins "EL.170", so a search for a short code must also find the
// longer ones.
const std::vector<std::string> CODES = {"EL.1", "EL.17", "SA.2", "EL.170", "ŪD.3", "X"};
const std::vector<std::string> EXPENSES = {"Materiāli", "Degviela", "Stāvvieta 2 h", "Nomas maksa"};
const std::vector<std::string> NOTES = {
    "", "", "Darbs pabeigts laikā.", "Klients lūdz zvanīt 05.03.", "Atslēga pie kaimiņa (dz. 4)", "ĀTRI!"};

// Records written straight into the tables, as another program (or an
// import) would leave them; the preparation then builds their index.
void seed(const TestService& service, int records, std::mt19937& random) {
  // Every draw moves the shared generator on. An added or removed draw therefore changes all
  // records after it, and also the terms cut later from the same generator.
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  store::with_block(service.db(), [&](store::ClosingConnection& c) {
    c.begin_write();
    // Ids are given explicitly and run from 1 without gaps. Tests below change or delete records
    // by fixed ids such as 3, 9 and 17, and terms_of reads texts by id.
    for (int n = 1; n <= records; ++n) {
      int year = 2023 + static_cast<int>(random() % 3);
      char date[16];
      // Days stop at 28, so any month drawn gives a real date.
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, 1 + static_cast<int>(random() % 12),
                    1 + static_cast<int>(random() % 28));
      // With 3000 records this applies to thirty of them, ids 97 to 2910. The document id keeps
      // the year that was drawn.
      std::string work_date = n % 97 == 0 ? "5.3.2025" : date;  // an older file's odd date
      char document[32];
      std::snprintf(document, sizeof document, "KV-TEST01-%04d-%05d", year, n);
      // Anything from 0.00 to 999.99, drawn independently of the items, so a total here does not
      // follow from the rows beneath it.
      double total = static_cast<double>(random() % 100000) / 100.0;
      c.execute(
          "INSERT INTO works(id, document_id, work_date, address, notes, created_at, updated_at, total) "
          "VALUES(?, ?, ?, ?, ?, 'x', 'x', ?)",
          {n, document, work_date, pick(ADDRESSES), pick(NOTES), total});
      int workers = static_cast<int>(random() % 4);
      for (int k = 0; k < workers; ++k) {
        // The same name can be drawn twice for one record. OR IGNORE lets the second row drop out
        // when the table refuses the repeat, so a record may have fewer workers than were drawn.
        c.execute("INSERT OR IGNORE INTO work_workers(work_id, worker_name) VALUES(?, ?)", {n, pick(WORKERS)});
      }
      // The number of rows, 0 to 3, is drawn once in the loop's initialiser and counted down.
      // Drawing it in the condition would take a new number on every round.
      for (int k = static_cast<int>(random() % 4); k > 0; --k) {
        c.execute("INSERT INTO work_items(work_id, code, name, unit, quantity, unit_price) VALUES(?, ?, ?, 'm', 1, 1)",
                  {n, pick(CODES), pick(ITEMS)});
      }
      for (int k = static_cast<int>(random() % 3); k > 0; --k) {
        c.execute("INSERT INTO work_expenses(work_id, description, amount) VALUES(?, ?, 1)", {n, pick(EXPENSES)});
      }
    }
    c.commit();
  });
}

// Terms as a user types them, and pieces of the records' own texts at
// random places and lengths (1 to 14 code points, across fields too).
std::vector<std::string> terms_of(const TestService& service, int pieces, std::mt19937& random) {
  // The fixed terms include one and two letter ones, the characters that SQL patterns and search
  // expressions treat specially (%, _, * and the quote), words joined across fields, and terms
  // that match nothing. The one made of two spaces becomes empty once stripped, which means the
  // whole list.
  std::vector<std::string> terms = {"05.03.2025",
                                    "2025-03",
                                    "kv-test01-2024",
                                    "00012",
                                    "1",
                                    "12",
                                    "briv",
                                    "Brīvības",
                                    "ZIRGS",
                                    "žirgu",
                                    "ē",
                                    "ēr",
                                    "el.17",
                                    "el.1",
                                    "montāža",
                                    "\"centrs\"",
                                    "\"",
                                    "  ",
                                    "a b",
                                    "iela",
                                    "ķekava",
                                    "šķūņa",
                                    "ātri!",
                                    "x",
                                    "darbs pab",
                                    "nomaiņa e",
                                    "ozola",
                                    "zane",
                                    "5.3.2025",
                                    "2025 05",
                                    "nav tāda",
                                    "EL.170 darbs",
                                    "%",
                                    "_",
                                    "*",
                                    "a\"b",
                                    "ozola ēriks",
                                    "iela 1",
                                    "(dz. 4)",
                                    "xyz"};
  std::vector<std::string> texts;
  store::with_block(service.db(), [&](store::ClosingConnection& c) {
    c.begin_read();
    // Ids 1 to 2000 are asked for, so at least 2000 records must have been seeded.
    for (int n = 0; n < pieces; ++n) texts.push_back(store::work_search_text(c, 1 + random() % 2000));
  });
  for (const std::string& whole : texts) {
    // Cut at code point boundaries: a search form is valid UTF-8.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      // UTF-8 continuation bytes have the form 10xxxxxx. Every other byte begins a code point: "ē"
      // takes two bytes and adds one start.
      if ((static_cast<unsigned char>(whole[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    // The end of the text is stored as a last boundary, so a piece that reaches the end has a
    // valid `starts[to]`. The number of code points is then one less than the number of
    // boundaries.
    starts.push_back(whole.size());
    std::size_t points = starts.size() - 1;
    std::size_t length = 1 + random() % 14;
    std::size_t from = random() % points;
    // The piece is shortened at the end of the text. With 20 code points, from 15 and length 10,
    // `to` becomes 20 and the piece has five. The text must hold at least one code point, as the
    // start is drawn modulo their number.
    std::size_t to = std::min(points, from + length);
    terms.push_back(whole.substr(starts[from], starts[to] - starts[from]));
  }
  return terms;
}

// Both ways of searching, for one term in a few shapes of question (sorts,
// directions, pages, a period, a worker, an object).
void expect_same_pages(const TestService& service, const std::vector<std::string>& terms) {
  store::with_block(service.db(), [&](store::ClosingConnection& c) {
    // Both readings of a term run on one connection within one read, so they look at the same
    // records.
    c.begin_read();
    // The comparison makes sense only when every search text is up to date, so callers must get
    // the index prepared or make a save first. On failure this ASSERT leaves the lambda alone, and
    // the calling test continues.
    ASSERT_TRUE(store::work_search_current(c));
    for (std::size_t i = 0; i < terms.size(); ++i) {
      api::PageQuery query;
      query.term = text::search_form(text::strip(terms[i]));
      // Limit, offset and sort follow the term's position with periods 3, 5 and 4, so their
      // combinations repeat only after 60 terms. Limits are 1, 41 or 81 and offsets run from 0 to
      // 28 in steps of 7.
      query.limit = 1 + static_cast<std::int64_t>(i % 3) * 40;
      query.offset = static_cast<std::int64_t>(i % 5) * 7;
      query.sort = static_cast<api::PageQuery::Sort>(i % 4);
      query.ascending = i % 2 == 1;
      if (i % 7 == 3) {
        query.from = "2024-02-01";
        query.to = "2025-06-30";
      }
      // Names are compared in casefolded form, so the query has to carry them that way. Worker and
      // object meet in one question where both remainders fit: with 340 terms that is at positions
      // 71 and 214.
      if (i % 11 == 5) query.worker = text::casefold("Anna Ozola");
      if (i % 13 == 6) query.object = text::casefold("rīga, brīvības iela 12");
      SCOPED_TRACE("term \"" + terms[i] + "\"");
      // The results are JSON texts, so equality covers the order of the records, their fields, the
      // count and the sum together.
      EXPECT_EQ(api::work_page(c, query, api::PageReading::indexed),
                api::work_page(c, query, api::PageReading::records));
    }
  });
}

// Three thousand seeded records with a freshly built index stand behind each test. The order in
// SetUp matters: seeding and cutting terms share one generator, and the terms are cut from records
// that must already exist.
class WorkSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    seed(service, 3000, random);
    store::init_db(service.db_path());  // builds the index of records it did not see saved
    terms = terms_of(service, 300, random);
  }

  std::size_t found(const std::string& term) const {
    // The term goes into the address as it stands, so callers must percent-encode spaces
    // themselves. One record per page is enough because only the count is read.
    Json page = service.get("/api/works/page?limit=1&q=" + term).json();
    return page["total_count"].get<std::size_t>();
  }

  TestService service;
  // The seed is fixed and the C++ standard defines the sequence of mt19937, so a term that fails
  // comes up again on the next run.
  std::mt19937 random{20250305};
  std::vector<std::string> terms;
};

TEST_F(WorkSearch, TheIndexFindsWhatReadingEveryRecordFinds) { expect_same_pages(service, terms); }

TEST_F(WorkSearch, AWorkersAndAnObjectsRecordsAreWhatReadingEveryRecordFinds) {
  // The names come in mixed case and are casefolded before use. "nav tāda" belongs to nobody, and
  // "rīga" is only the beginning of an address, so as an object it must not bring in the longer
  // addresses.
  std::vector<std::optional<std::string>> workers = {std::nullopt, "anna ozola", "ZANE LIEPA", "Pēteris", "nav tāda"};
  std::vector<std::optional<std::string>> objects = {std::nullopt, "jelgava, lielā iela 3", "ŽIRGU IELA 7",
                                                     "Ogre \"Centrs\"", "rīga"};
  store::with_block(service.db(), [&](store::ClosingConnection& c) {
    c.begin_read();
    int n = 0;
    for (const auto& worker : workers) {
      for (const auto& object : objects) {
        // Without either filter there would be nothing to test here. That leaves 24 of the 25
        // pairs.
        if (!worker && !object) continue;
        api::PageQuery query;
        query.limit = 25;
        query.offset = static_cast<std::int64_t>(n % 3) * 10;
        query.sort = static_cast<api::PageQuery::Sort>(n % 4);
        query.ascending = n % 2 == 0;
        // The counter moves on inside this condition, after offset, sort and direction have used
        // its old value. One question in three also gets a start date.
        if (n++ % 3 == 1) query.from = "2024-06-01";
        if (worker) query.worker = text::casefold(*worker);
        if (object) query.object = text::casefold(*object);
        SCOPED_TRACE(worker.value_or("-") + " / " + object.value_or("-"));
        // The first call leaves the way of reading to its default, and the second reads every
        // record.
        EXPECT_EQ(api::work_page(c, query), api::work_page(c, query, api::PageReading::records));
      }
    }
  });
}

TEST_F(WorkSearch, TheIndexFollowsSavesChangesAndDeletes) {
  Json body = work_request("Zvejnieku iela 9");
  body["notes"] = "Kāpņu telpa";
  auto created = service.post("/api/works", body);
  ASSERT_EQ(created.status, 201);
  std::int64_t id = created.json()["id"];
  EXPECT_EQ(found("zvejnieku"), 1u);
  // The note says "Kāpņu"; the term without its marks must still find it.
  EXPECT_EQ(found("kapnu"), 1u);

  body["address"] = "Zvejnieku iela 11";
  body["notes"] = "";
  body["revision"] = 1;
  ASSERT_EQ(service.put("/api/works/" + std::to_string(id), body).status, 200);
  // The old note's words must leave the index together with the note, not just be joined by the
  // new text.
  EXPECT_EQ(found("kapnu"), 0u);
  EXPECT_EQ(found("zvejnieku%20iela%2011"), 1u);

  ASSERT_EQ(service.del("/api/works/17").status, 200);
  ASSERT_EQ(service.del("/api/works/" + std::to_string(id)).status, 200);
  // No seeded text contains this word, so zero means that the deleted record is gone from the
  // index.
  EXPECT_EQ(found("zvejnieku"), 0u);
  expect_same_pages(service, terms);
}

TEST_F(WorkSearch, ChangesBehindTheServicesBackAreReadUntilItsNextSave) {
  std::size_t before = found("sarkandaugava");
  EXPECT_EQ(before, 0u);
  // One change each to the record itself, to its items and to its workers, so that more than one
  // table has to report a text as old.
  service.sql("UPDATE works SET address = 'Sarkandaugava 1' WHERE id = 5");
  service.sql(
      "INSERT INTO work_items(work_id, code, name, unit, quantity, unit_price) "
      "VALUES(6, 'Q', 'Sarkandaugavas skapis', 'gab.', 1, 1)");
  service.sql("DELETE FROM work_workers WHERE work_id = 7");
  // Records 5 and 6 now carry the word. Record 7 only lost its workers and does not count.
  EXPECT_EQ(found("sarkandaugava"), 2u) << "the changed records are read while their texts are old";
  store::with_block(service.db(), [&](store::ClosingConnection& c) {
    c.begin_read();
    EXPECT_FALSE(store::work_search_current(c));
  });

  // Saving an unrelated record is enough; the count below stays at 2, now with current texts.
  ASSERT_EQ(service.post("/api/works", work_request("Cita iela 1")).status, 201);
  EXPECT_EQ(found("sarkandaugava"), 2u);
  expect_same_pages(service, terms);  // the save brought every noted text up to date
}

TEST_F(WorkSearch, AFileWithoutItsIndexGetsItBuiltAgain) {
  // As a restore leaves it: the triggers dropped, what they kept stale.
  for (const char* table : {"works", "work_workers", "work_items", "work_expenses"}) {
    for (const char* event : {"insert", "update", "delete"}) {
      service.sql(std::string("DROP TRIGGER ") + table + "_search_" + event);
    }
  }
  for (const char* event : {"insert", "update", "delete"}) {
    service.sql(std::string("DROP TRIGGER works_totals_") + event);
  }
  // With the triggers gone, this change leaves no trace for the index or the kept sums. Only the
  // preparation that follows can bring both up to date.
  service.sql("UPDATE works SET notes = 'Bez indeksa', total = 1 WHERE id = 9");
  store::init_db(service.db_path());
  EXPECT_EQ(found("bez%20indeksa"), 1u);
  expect_same_pages(service, terms);
  // A query with nothing set asks for the whole list, whose count and sum come from the kept
  // totals. Changing `total` above is what puts them to the test.
  api::PageQuery whole;
  store::with_block(service.db(), [&](store::ClosingConnection& c) {
    c.begin_read();
    EXPECT_EQ(api::work_page(c, whole), api::work_page(c, whole, api::PageReading::records));
  });
}

TEST_F(WorkSearch, AnIndexOfAnEarlierFormIsMadeAnew) {
  // The notes kept as a rowid table, one of them left behind.
  service.sql("DROP TABLE work_search_stale");
  // The table has its old shape here and already notes record 9, so the preparation has to replace
  // the table without losing the change made to that record.
  service.sql("CREATE TABLE work_search_stale (work_id PRIMARY KEY)");
  service.sql("INSERT INTO work_search_stale VALUES(9)");
  service.sql("UPDATE works SET notes = 'Vecais veids' WHERE id = 9");
  store::init_db(service.db_path());
  // SQLite keeps the text of each CREATE statement in sqlite_master, so the new shape can be read
  // from there.
  auto stale = service.db().connect().query_one("SELECT sql FROM sqlite_master WHERE name = 'work_search_stale'");
  ASSERT_TRUE(stale);
  EXPECT_NE((*stale)["sql"].get<std::string>().find("WITHOUT ROWID"), std::string::npos);
  EXPECT_EQ(found("vecais%20veids"), 1u);
  expect_same_pages(service, terms);
}

TEST_F(WorkSearch, AnImportedStateIsSearchedAsItStands) {
  auto exported = service.get("/api/export");
  ASSERT_EQ(exported.status, 200);
  // Half the records go and one note changes after the export, so the import has to bring back
  // missing records and also undo an edit.
  service.sql("DELETE FROM works WHERE id > 1500");
  service.sql("UPDATE works SET notes = 'Pirms importa' WHERE id = 3");
  ASSERT_EQ(service.request("POST", "/api/import", exported.body).status, 200);
  // The note was written after the export, so finding it would mean that a text from before the
  // import had survived in the index.
  EXPECT_EQ(found("pirms%20importa"), 0u);
  expect_same_pages(service, terms);
  api::PageQuery whole;
  store::with_block(service.db(), [&](store::ClosingConnection& c) {
    c.begin_read();
    EXPECT_EQ(api::work_page(c, whole), api::work_page(c, whole, api::PageReading::records));
  });
}

// The kept counts, sums and ids, and the shared start screen, against what
// is read anew; and both follow every change, the service's own or not.
TEST_F(WorkSearch, TheNextPageOfAQuestionIsTheSameAsReadAnewAndFollowsEveryChange) {
  auto page = [&](const std::string& query) { return service.get("/api/works/page" + query).json(); };
  // Reads every record straight from the database, past the HTTP service and anything it keeps
  // between requests. The text is parsed so that it can be compared with the served page.
  auto fresh = [&](const api::PageQuery& query) {
    return store::with_block(service.db(), [&](store::ClosingConnection& c) {
      c.begin_read();
      return Json::parse(api::work_page(c, query, api::PageReading::records));
    });
  };
  // Term and worker must already be in the form the query expects: "iela" and "e" need no change,
  // while the worker is casefolded by the caller.
  auto question = [](std::int64_t limit, api::PageQuery::Sort sort, bool ascending, std::string term,
                     std::optional<std::string> worker) {
    api::PageQuery query;
    query.limit = limit;
    query.sort = sort;
    query.ascending = ascending;
    query.term = std::move(term);
    query.worker = std::move(worker);
    return query;
  };
  // `target` and `query` must ask the same question, one as an address and one as a structure. A
  // change to one needs the same change to the other.
  struct Case {
    std::string target;
    api::PageQuery query;
  };
  const std::vector<Case> cases = {
      {"?q=iela&sort=total&limit=7", question(7, api::PageQuery::Sort::total, false, "iela", std::nullopt)},
      {"?limit=9&order=asc", question(9, api::PageQuery::Sort::date, true, "", std::nullopt)},
      {"?q=e&worker=Anna%20Ozola&limit=5",
       question(5, api::PageQuery::Sort::date, false, "e", text::casefold("Anna Ozola"))},
  };
  // Each case is copied because its offset is changed below.
  for (Case each : cases) {
    SCOPED_TRACE(each.target);
    EXPECT_EQ(page(each.target), fresh(each.query));
    for (std::int64_t offset : {7, 30, 2990}) {  // what the first page kept, and the rows of these
      each.query.offset = offset;
      EXPECT_EQ(page(each.target + "&offset=" + std::to_string(offset)), fresh(each.query));
    }
  }
  Json before = page("?q=iela");
  ASSERT_EQ(service.post("/api/works", work_request("Jauna iela 1")).status, 201);
  EXPECT_EQ(page("?q=iela")["total_count"], before["total_count"].get<int>() + 1);
  // Only the record just saved has an address beginning with "Jauna". The count must fall back at
  // once, although the service took no part in the deletion.
  service.sql("DELETE FROM works WHERE address LIKE 'Jauna%'");  // behind the service's back
  EXPECT_EQ(page("?q=iela")["total_count"], before["total_count"]);
  Json dashboard = service.get("/api/dashboard").json();
  // The whole list's figures, kept by the database, through changes of
  // every kind, totals beyond what doubles add exactly among them.
  api::PageQuery whole;
  whole.limit = 3;
  const std::string inserted =
      "INSERT INTO works(document_id, work_date, address, created_at, updated_at, total) "
      "VALUES('X-1', '2025-01-01', 'A', 'x', 'x', 0.125)";
  // The changes build on one another and each is checked before the next. 0.125 is not a whole
  // number of cents. At 123456789012345.67 doubles lie 1/64 apart, so when record 8 returns to
  // 12.3 the kept sum must not hold a remainder of the large amount. The last change stores text
  // in place of a number, and both ways of reading must treat it alike.
  for (const std::string& change : {std::string("UPDATE works SET total = total + 1 WHERE id = 3"),
                                    std::string("DELETE FROM works WHERE id IN (4, 5)"), inserted,
                                    std::string("UPDATE works SET total = 123456789012345.67 WHERE id = 8"),
                                    std::string("UPDATE works SET total = 12.3 WHERE id = 8"),
                                    std::string("UPDATE works SET total = 'kļūda' WHERE id = 9")}) {
    SCOPED_TRACE(change);
    service.sql(change);
    EXPECT_EQ(page("?limit=3"), fresh(whole));
  }
  // The start screen was read before these changes, so an equal total would mean that the old
  // answer was served again.
  EXPECT_NE(service.get("/api/dashboard").json()["all"]["total"], dashboard["all"]["total"]);
}

}  // namespace
