// A database that is to replace the live one (the database of a backup
// archive), made ready and checked in its temporary place before anything
// touches the live data.
//
// The file comes from outside, so nothing in it may run code of its own or
// refuse the service's ordinary saves once it is live: its triggers and
// views are dropped, and so are its indexes (the preparation makes the
// service's own again); its nine tables, and the later tables it holds (an
// older file lacks them and the preparation makes them), must have every
// column the service uses, with the service's type affinity, constraints,
// keys and references, and nothing more that a save would trip over.
#pragma once

#include <filesystem>

namespace korvo::data_safety {

// Makes `candidate` (a file that passed validate_sqlite) ready to become the
// live database: rollback-journal mode, no triggers, views or indexes of its
// own, the database preparation (store::init_db) run on it, its structure
// checked before and after. Touches no other file. Throws korvo::Error
// "Rezerves kopijas datubāzes struktūra neatbilst KORVO: <what>." naming the
// table and column, or store::SqliteError. Call it on the thread that holds
// the store::DataReplacement, if any (the preparation writes).
void prepare_replacement(const std::filesystem::path& candidate);

}  // namespace korvo::data_safety
