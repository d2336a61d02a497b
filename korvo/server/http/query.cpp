// Request-target parsing and form decoding.
#include "korvo/server/http/query.hpp"

#include "common_core/core/text.hpp"

namespace korvo::http {
// Turns the raw text of a request target into a routing path and decoded form fields. The path and
// query stay undecoded when split; parse_query decodes each name and value, and query_value
// searches its result.
std::pair<std::string, std::string> split_target(std::string_view target) {
  // An absolute target (http://host/path) routes by its path.
  if (auto scheme = target.find("://"); scheme != std::string_view::npos && target.front() != '/') {
    auto slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  std::string_view path = target;
  std::string_view query;
  if (auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  if (auto mark = path.find('?'); mark != std::string_view::npos) {
    query = path.substr(mark + 1);
    path = path.substr(0, mark);
  }
  auto last_slash = path.rfind('/');
  auto semicolon = path.find(';', last_slash == std::string_view::npos ? 0 : last_slash);
  if (semicolon != std::string_view::npos) path = path.substr(0, semicolon);
  return {std::string(path), std::string(query)};
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> parameters;
  std::size_t start = 0;
  // The "<=" allows one last pass at the end of the text: an empty part has no "=" and is skipped,
  // then start moves past the size and the loop ends.
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view part = query.substr(start, end - start);
    // Splitting comes before decoding, so an encoded "%26" or "%3D" stays inside its value. Only
    // the first "=" divides: "a=b=c" gives "a" and "b=c".
    if (auto equals = part.find('='); equals != std::string_view::npos) {
      parameters.emplace_back(text::percent_decode(part.substr(0, equals), true),
                              text::percent_decode(part.substr(equals + 1), true));
    }
    start = end + 1;
  }
  return parameters;
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  for (auto& [key, value] : parse_query(query)) {
    // Empty values are passed over: "a=&a=2" gives "2" for "a".
    if (key == name && !value.empty()) return value;
  }
  return std::nullopt;
}

}  // namespace korvo::http
