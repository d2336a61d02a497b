// URL pieces: the routing path of a request target and query strings by the
// form rules (percent-decoding itself is text::percent_decode).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvo::http {

// Splits a request target into the routing path and the query string. The
// path loses the query, a fragment and the ";..." of its last segment.
std::pair<std::string, std::string> split_target(std::string_view target);

// The parameters of a query string in order: "&" separates them, a part
// without "=" is skipped, names and values are form-decoded.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// The first value of `name` that is not empty.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

}  // namespace korvo::http
