/*
 * Builds quoted SQL names, which bound parameters cannot supply.
 */
#include "korvo/server/store/identifiers.hpp"

namespace korvo::store {

std::string quoted_identifier(std::string_view identifier) {
  std::string out = "\"";
  for (char ch : identifier) {
    out += ch;
    // The name a"b comes out as "a""b".
    if (ch == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace korvo::store
