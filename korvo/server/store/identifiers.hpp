// SQL identifiers that come from data.
#pragma once

#include <string>
#include <string_view>

namespace korvo::store {

// An SQL identifier (a table or column name) in double quotes, an embedded
// quote doubled, for statements whose names come from data.
std::string quoted_identifier(std::string_view identifier);

}  // namespace korvo::store
