// Library settings through sqlite3_config, which must come before
// sqlite3_initialize (SQLITE_MISUSE after: the settings then stay as they were).
#include "korvo/server/store/sqlite_library.hpp"

#include <sqlite3.h>

namespace korvo::store {

void configure_sqlite_library() { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }

}  // namespace korvo::store
