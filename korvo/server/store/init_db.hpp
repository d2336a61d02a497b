// Database preparation: brings any database file (absent, new, or written by
// an earlier version) to the current schema, keeps new ids clear of child
// rows whose parent is missing, and fills in the default settings. Safe to
// run any number of times.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvo::store {

class ClosingConnection;

// Prepares the database file at `db` (a restore also prepares its candidate
// in its temporary place with it); the file's folder is created when
// missing, for the owner alone, and so is the file (an existing one loses
// the rights of group and others). Throws on a folder that cannot be made, a file that is not a
// database, or a lock held longer than 5 s; the schema steps stay applied,
// the data steps roll back together. Safe from any thread (the database's
// own locking and the write gate order it against other work).
void init_db(const std::filesystem::path& db);

// The preparation's steps on an open connection, inside its block; the
// caller commits (or lets the block roll back the data steps). Throws
// SqliteError/IntegrityError.
void prepare_database(ClosingConnection& c);

// Drops the triggers that keep the records' search index and the whole
// list's count and sum, for a bulk replacement of the records (an import):
// the preparation after it builds both in one pass, which costs less than
// the triggers' work row by row. Throws SqliteError.
void drop_kept_record_figures(ClosingConnection& c);

// The columns the preparation adds to a file that lacks them, as (table,
// column), in the order it adds them.
std::vector<std::pair<std::string, std::string>> added_columns();

// Six upper-case hexadecimal digits from a new random version-4 UUID.
std::string new_installation_code();

// The group prefix for older catalog rows worked out from a sample code:
// the part before the first ".", upper-cased by Unicode rules, reduced to
// A-Z, 0-9, "_" and "-", "GR" when nothing is left (not yet cut to length).
std::string prefix_base_from_code(std::string_view sample_code);

}  // namespace korvo::store
