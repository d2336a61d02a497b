// The SQLite library's process-wide settings, made once by each program at
// its start, before any database is opened.
#pragma once

namespace korvo::store {

// Turns off the library's memory statistics: nothing reads them, and their
// one global mutex serialises every allocation of every connection, which
// capped the list pages of many clients at about a third of what the
// cores give. Without effect once a database has been opened.
void configure_sqlite_library();

}  // namespace korvo::store
