#include "korvo/server/store/work_search_index.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common_core/core/text.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::store {
namespace {

// The index is contentless: it holds the trigrams only, the texts are in
// work_search_text, and a record's entry is taken out by giving its old
// text again. Case is already folded by text::search_form. Each save
// writes a page of each tree, so the notes are one tree without a rowid.
// (The index keeps its texts' sizes, though nothing ranks by them: without
// them a program that reads every table could not read this one.)
struct IndexTable {
  const char* name;
  const char* definition;  // as sqlite_master keeps it
};

constexpr IndexTable INDEX_TABLES[] = {
    {"work_search_text", "CREATE TABLE work_search_text (work_id INTEGER PRIMARY KEY, text TEXT NOT NULL)"},
    {"work_search_stale", "CREATE TABLE work_search_stale (work_id PRIMARY KEY) WITHOUT ROWID"},
    {"work_search",
     "CREATE VIRTUAL TABLE work_search USING fts5(text, content='', tokenize='trigram case_sensitive 1')"},
};

// A table whose rows make up part of a record's search text, the column
// that names the record, and the columns the text is made of (or ordered by).
struct NotedTable {
  const char* table;
  const char* record;
  const char* columns;
};

constexpr NotedTable NOTED_TABLES[] = {
    {"works", "id", "id, document_id, work_date, address, notes"},
    {"work_workers", "work_id", "work_id, worker_name"},
    {"work_items", "work_id", "id, work_id, name, code"},
    {"work_expenses", "work_id", "id, work_id, description"},
};

constexpr const char* EVENTS[] = {"insert", "update", "delete"};

std::string trigger_name(const NotedTable& noted, const char* event) {
  return std::string(noted.table) + "_search_" + event;
}

std::string trigger_sql(const NotedTable& noted, const char* event) {
  auto note = [&](const char* row) {
    return std::string("INSERT OR IGNORE INTO work_search_stale(work_id) VALUES(") + row + "." + noted.record + ");";
  };
  std::string when = std::string(event) == "update"   ? std::string("UPDATE OF ") + noted.columns
                     : std::string(event) == "insert" ? "INSERT"
                                                      : "DELETE";
  std::string body = std::string(event) == "insert"   ? note("NEW")
                     : std::string(event) == "delete" ? note("OLD")
                                                      : note("OLD") + " " + note("NEW");
  return "CREATE TRIGGER IF NOT EXISTS " + trigger_name(noted, event) + " AFTER " + when + " ON " + noted.table +
         " BEGIN " + body + " END";
}

}  // namespace

void drop_work_search_triggers(ClosingConnection& c);

namespace {

bool index_trusted(ClosingConnection& c) {
  std::vector<std::string> names;
  for (const auto& noted : NOTED_TABLES) {
    for (const char* event : EVENTS) names.push_back(trigger_name(noted, event));
  }
  std::size_t found = 0;
  c.each_row("SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'table')", {}, [&](const RowView& row) {
    std::string_view name = row.text(1);
    if (row.text(0) == "trigger" && std::find(names.begin(), names.end(), name) != names.end()) ++found;
  });
  // A table of an earlier form is made anew.
  auto as_defined = [&](const IndexTable& table) {
    auto stored = c.query_one("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {table.name});
    return stored && (*stored)["sql"] == table.definition;
  };
  return found == names.size() && std::all_of(std::begin(INDEX_TABLES), std::end(INDEX_TABLES), as_defined);
}

void create_index(ClosingConnection& c) {
  for (const auto& table : INDEX_TABLES) c.execute(table.definition);
  for (const auto& noted : NOTED_TABLES) {
    for (const char* event : EVENTS) c.execute(trigger_sql(noted, event));
  }
}

void drop_index(ClosingConnection& c) {
  drop_work_search_triggers(c);
  c.execute_script(
      "DROP TABLE IF EXISTS work_search; DROP TABLE IF EXISTS work_search_text; "
      "DROP TABLE IF EXISTS work_search_stale;");
}

// The work date as the list shows it: DD.MM.YYYY.
std::string shown_date(std::string_view date) {
  if (date.size() != 10) return std::string(date);
  return std::string(date.substr(8, 2)) + "." + std::string(date.substr(5, 2)) + "." + std::string(date.substr(0, 4));
}

void append_search(std::string& out, std::string_view text) {
  out += ' ';
  out += text::search_form(text);
}

// The text of the works row's columns id, document_id, work_date, address,
// notes (columns 1 to 4 of `row`).
std::string head_text(const RowView& row) {
  std::string out = text::search_form(row.text(1));
  append_search(out, row.text(2));
  append_search(out, shown_date(row.text(2)));
  append_search(out, row.text(3));
  append_search(out, row.text(4));
  return out;
}

// The trigram index reads a text up to its first NUL: one stands in for
// every NUL there, and a term holding either character is looked for in
// the texts themselves.
constexpr char NUL_STAND_IN = '\x01';

std::string indexed_form(std::string text) {
  std::replace(text.begin(), text.end(), '\0', NUL_STAND_IN);
  return text;
}

constexpr const char* HEAD_COLUMNS = "SELECT id, document_id, work_date, address, notes FROM works";
constexpr const char* WORKERS = "SELECT work_id, worker_name FROM work_workers";
constexpr const char* ITEMS = "SELECT work_id, name, code FROM work_items";
constexpr const char* EXPENSES = "SELECT work_id, description FROM work_expenses";

void add_entry(ClosingConnection& c, std::int64_t id, const std::string& text) {
  c.execute("INSERT INTO work_search_text(work_id, text) VALUES(?, ?)", {id, text});
  c.execute("INSERT INTO work_search(rowid, text) VALUES(?, ?)", {id, indexed_form(text)});
}

void remove_entry(ClosingConnection& c, std::int64_t id) {
  std::optional<std::string> old;
  c.each_row("SELECT text FROM work_search_text WHERE work_id = ?", {id},
             [&](const RowView& row) { old = std::string(row.text(0)); });
  if (!old) return;
  c.execute("INSERT INTO work_search(work_search, rowid, text) VALUES('delete', ?, ?)", {id, indexed_form(*old)});
  c.execute("DELETE FROM work_search_text WHERE work_id = ?", {id});
}

// A child table's rows in record order, for a walk over all records in id
// order beside it. Rows whose record is no whole number belong to none.
class ChildRows {
 public:
  ChildRows(ClosingConnection& c, const std::string& sql) : cursor_(c.cursor(sql)) { more_ = cursor_.next(); }

  // Calls `take` on each row of record `id`; records are asked in rising order.
  template <class Take>
  void of(std::int64_t id, Take take) {
    while (more_) {
      const RowView& row = cursor_.row();
      RowView::Type type = row.type(0);
      if (type == RowView::Type::integer) {
        std::int64_t owner = row.integer(0);
        if (owner > id) return;
        if (owner == id) take(row);
      } else if (type == RowView::Type::real) {
        if (row.real(0) > static_cast<double>(id)) return;  // numbers sort together
      } else if (type == RowView::Type::text) {
        return;  // texts sort after every number and belong to no record
      }
      more_ = cursor_.next();
    }
  }

 private:
  RowCursor cursor_;
  bool more_ = false;
};

// A larger page cache for the block while it writes every record's entry:
// with the default one the index's pages go out to the journal and back
// again and again.
class LargerCache {
 public:
  explicit LargerCache(ClosingConnection& c) : c_(c) {
    c.each_row("PRAGMA cache_size", {}, [&](const RowView& row) { before_ = row.integer(0); });
    c.execute("PRAGMA cache_size = -262144");  // 256 MiB at most, taken as pages are read
  }
  ~LargerCache() {
    try {
      c_.execute("PRAGMA cache_size = " + std::to_string(before_));
    } catch (const SqliteError&) {
      // The connection keeps the larger cache until it closes.
    }
  }
  LargerCache(const LargerCache&) = delete;
  LargerCache& operator=(const LargerCache&) = delete;

 private:
  ClosingConnection& c_;
  std::int64_t before_ = -2000;
};

void rebuild_all(ClosingConnection& c) {
  LargerCache cache(c);
  auto add_text = c.prepare("INSERT INTO work_search_text(work_id, text) VALUES(?, ?)");
  auto add_index = c.prepare("INSERT INTO work_search(rowid, text) VALUES(?, ?)");
  c.execute("INSERT INTO work_search(work_search) VALUES('delete-all')");
  c.execute("DELETE FROM work_search_text");
  c.execute("DELETE FROM work_search_stale");
  // Records with their rows side by side, each table in record order (the
  // order a record's own rows are read in below).
  ChildRows workers(c, std::string(WORKERS) + " ORDER BY work_id, worker_name");
  ChildRows items(c, std::string(ITEMS) + " ORDER BY work_id, id");
  ChildRows expenses(c, std::string(EXPENSES) + " ORDER BY work_id, id");
  RowCursor records = c.cursor(std::string(HEAD_COLUMNS) + " ORDER BY id");
  while (records.next()) {
    std::int64_t id = records.row().integer(0);
    std::string text = head_text(records.row());
    workers.of(id, [&](const RowView& row) { append_search(text, row.text(1)); });
    items.of(id, [&](const RowView& row) {
      append_search(text, row.text(1));
      append_search(text, row.text(2));
    });
    expenses.of(id, [&](const RowView& row) { append_search(text, row.text(1)); });
    c.run(add_text, {id, text});
    c.run(add_index, {id, indexed_form(std::move(text))});
  }
}

std::int64_t count_of(ClosingConnection& c, const char* sql) {
  std::int64_t count = 0;
  c.each_row(sql, {}, [&](const RowView& row) { count = row.integer(0); });
  return count;
}

}  // namespace

std::string work_search_text(ClosingConnection& c, std::int64_t id) {
  std::optional<std::string> text;
  c.each_row(std::string(HEAD_COLUMNS) + " WHERE id = ?", {id}, [&](const RowView& row) { text = head_text(row); });
  if (!text) return "";
  c.each_row(std::string(WORKERS) + " WHERE work_id = ? ORDER BY worker_name", {id},
             [&](const RowView& row) { append_search(*text, row.text(1)); });
  c.each_row(std::string(ITEMS) + " WHERE work_id = ? ORDER BY id", {id}, [&](const RowView& row) {
    append_search(*text, row.text(1));
    append_search(*text, row.text(2));
  });
  c.each_row(std::string(EXPENSES) + " WHERE work_id = ? ORDER BY id", {id},
             [&](const RowView& row) { append_search(*text, row.text(1)); });
  return *text;
}

void refresh_work_search(ClosingConnection& c) {
  std::int64_t noted = count_of(c, "SELECT count(*) FROM work_search_stale");
  if (noted == 0) return;
  // Many noted records (an import, another program's bulk change): one
  // pass over all records is cheaper than a lookup of each.
  if (noted > 256 && noted * 16 > count_of(c, "SELECT count(*) FROM works")) return rebuild_all(c);
  std::vector<std::int64_t> ids;
  c.each_row("SELECT work_id FROM work_search_stale", {}, [&](const RowView& row) {
    if (row.type(0) == RowView::Type::integer) ids.push_back(row.integer(0));
  });
  for (std::int64_t id : ids) {
    remove_entry(c, id);
    bool stored = c.query_one("SELECT 1 FROM works WHERE id = ?", {id}).has_value();
    if (stored) add_entry(c, id, work_search_text(c, id));
  }
  c.execute("DELETE FROM work_search_stale");
}

void drop_work_search_triggers(ClosingConnection& c) {
  for (const auto& noted : NOTED_TABLES) {
    for (const char* event : EVENTS) c.execute("DROP TRIGGER IF EXISTS " + trigger_name(noted, event));
  }
}

void prepare_work_search(ClosingConnection& c) {
  if (index_trusted(c)) return refresh_work_search(c);
  drop_index(c);
  create_index(c);
  rebuild_all(c);
}

bool work_search_current(ClosingConnection& c) {
  try {
    return !c.query_one("SELECT 1 FROM work_search_stale LIMIT 1").has_value() &&
           c.query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'work_search'").has_value();
  } catch (const SqliteError&) {
    return false;  // no index in this file: the records are read instead
  }
}

bool indexable_term(std::string_view term) {
  if (term.find('\0') != std::string_view::npos || term.find(NUL_STAND_IN) != std::string_view::npos) return false;
  return text::code_points(term) >= 3;
}

std::string index_phrase(std::string_view term) {
  std::string phrase = "\"";
  for (char ch : term) {
    if (ch == '"') phrase += '"';
    phrase += ch;
  }
  phrase += '"';
  return phrase;
}

}  // namespace korvo::store
