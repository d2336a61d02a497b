// Database preparation: brings any database file (absent, new, or written by
// an earlier version) to the current schema and fills in the default
// settings. Safe to run any number of times.
#pragma once

#include <string>
#include <string_view>

namespace korvo::store {

// Prepares DB. Throws on a folder that cannot be made, a file that is not a
// database, or a lock held longer than 5 s; the schema steps stay applied,
// the data steps roll back together.
void init_db();

// Six upper-case hexadecimal digits from a new random version-4 UUID.
std::string new_installation_code();

// The group prefix for older catalog rows worked out from a sample code:
// the part before the first ".", upper-cased by Unicode rules, reduced to
// A-Z, 0-9, "_" and "-", "GR" when nothing is left (not yet cut to length).
std::string prefix_base_from_code(std::string_view sample_code);

}  // namespace korvo::store
