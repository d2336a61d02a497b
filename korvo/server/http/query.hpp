// URL pieces: the routing path of a request target, query strings by the
// form rules, and percent-decoding.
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

// Percent-decodes `text` as UTF-8 (ill-formed sequences become U+FFFD); with
// `plus_as_space`, "+" stands for a blank as in form data.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

// The parameters of a query string in order: "&" separates them, a part
// without "=" is skipped, names and values are form-decoded.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// The first value of `name` that is not empty.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

}  // namespace korvo::http
