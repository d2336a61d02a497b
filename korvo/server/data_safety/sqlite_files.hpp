// Whole database files: a consistent snapshot by SQLite's online backup,
// and the test that a file is a sound KORVO database. Both work on plain
// connections of their own, closed before they return.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvo::data_safety {

// The nine tables every KORVO database holds.
const std::vector<std::string>& required_tables();

// Copies the database `source` (an absent file is created empty) into a new
// database file `target`, all pages in one step, so that the copy is one
// committed state even while other connections write. Waits up to 5 s for
// a lock. Throws store::SqliteError with SQLite's message.
void snapshot_database(const std::filesystem::path& source, const std::filesystem::path& target);

// Returns when `path` passes SQLite's integrity check and holds the nine
// tables. Throws korvo::Error "Rezerves kopijas datubāze nav korekta." or
// "Rezerves kopija nav KORVO datubāze.", or store::SqliteError with
// SQLite's own message for a file that is no database at all.
void validate_sqlite(const std::filesystem::path& path);

}  // namespace korvo::data_safety
