// Whole database files: a consistent snapshot by SQLite's online backup,
// the replacement of the live database's content by another file's, and
// the test that a file is a sound KORVO database. All work on plain
// connections of their own, closed before they return.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::data_safety {

// The nine tables every KORVO database holds.
const std::vector<std::string>& required_tables();

// The type affinity SQLite gives a column of the declared type, by its
// rules: 'I' (INTEGER), 'T' (TEXT), 'B' (BLOB, also no type), 'R' (REAL)
// or 'N' (NUMERIC).
char column_affinity(std::string_view declared_type);

// Copies the database `source` (an absent file is created empty) into a new
// database file `target`, all pages in one step, so that the copy is one
// committed state even while other connections write. Waits up to 5 s for
// a lock. Throws store::SqliteError with SQLite's message.
void snapshot_database(const std::filesystem::path& source, const std::filesystem::path& target);

// Replaces the whole content of the database `live` by that of `source`,
// through SQLite's online backup into a connection on `live`: the file is
// never swapped under other connections, and a crash part-way is rolled
// back by the live file's journal. Waits up to `wait` for readers of `live`
// to finish. The caller makes sure no write of this process is in flight
// (store::DataReplacement). Throws store::SqliteError ("database is locked"
// when the readers outlast `wait`); `live` is then unchanged.
void replace_database_content(const std::filesystem::path& source, const std::filesystem::path& live,
                              std::chrono::milliseconds wait);

// Returns when `path` passes SQLite's integrity check and holds the nine
// tables. Throws korvo::Error "Rezerves kopijas datubāze nav korekta." or
// "Rezerves kopija nav KORVO datubāze.", or store::SqliteError with
// SQLite's own message for a file that is no database at all.
void validate_sqlite(const std::filesystem::path& path);

}  // namespace korvo::data_safety
