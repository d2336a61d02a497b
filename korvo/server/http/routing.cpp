// Dispatch of one request through the route table.
#include "korvo/server/http/routing.hpp"

#include "common_core/core/error.hpp"
#include "common_core/core/integer_readers.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/http/query.hpp"

namespace korvo::http {
namespace {

// A route with its own test ignores its pattern and leaves `params` empty, so its handler must
// take what it needs from the path itself.
bool route_applies(const Route& route, const std::string& path, RouteParams& params) {
  if (route.test) return route.test(path);
  return match_route(route.pattern, path, params);
}

// Runs the routes of a data-changing method: the body is read (once) before
// the path of the first route that wants it is tested.
void dispatch_changing(H& h, const std::vector<Route>& routes) {
  // Stays null until a route matches, so a failure in json_body or in a path test is answered by
  // FailureRule::by_method and not by some route's own rule.
  const Route* running = nullptr;
  try {
    Json body;
    bool body_read = false;
    for (const auto& route : routes) {
      if (route.method != h.method()) continue;
      // The first Body::json route of this method triggers the read even if its path will not
      // match. A POST to an unknown path with broken JSON therefore gets the JSON failure, not the
      // 404. The flag matters because read_body continues where it stopped, so the bytes cannot be
      // read twice.
      if (route.body == Body::json && !body_read) {
        body = json_body(h);
        body_read = true;
      }
      // Fresh for each route, since a failed match may already have filled `id_text` or `name`.
      RouteParams params;
      if (route_applies(route, h.path(), params)) {
        running = &route;
        route.handler(h, params, body);
        return;
      }
    }
    h.send_error_page(404);
  } catch (...) {
    answer_failure(h, std::current_exception(), running ? running->failures : FailureRule::by_method);
  }
}

void dispatch_get(H& h, const std::vector<Route>& routes) {
  for (const auto& route : routes) {
    if (route.method != "GET") continue;
    RouteParams params;
    if (!route_applies(route, h.path(), params)) continue;
    try {
      route.handler(h, params, Json());
    } catch (...) {
      answer_failure(h, std::current_exception(), route.failures);
    }
    return;
  }
  h.send_error_page(404);
}

}  // namespace

std::optional<std::int64_t> RouteParams::id_if_fits() const {
  // match_route admits digits of any count, so the range is checked here and not during matching.
  std::optional<core::WholeNumber> number = core::read_whole_number(id_text, {.sign = false});
  return number ? number->to_int64() : std::nullopt;
}

std::int64_t RouteParams::id() const {
  std::optional<std::int64_t> value = id_if_fits();
  if (!value) throw invalid_input("Ieraksta identifikators ir pārāk liels.");
  return *value;
}

// Walks pattern and path with one position each. For "/api/works/<id>/qr" and "/api/works/42/qr"
// the literal text matches up to position 11, the segment "42" goes to `id_text`, and the path
// goes on at 13 with "/qr". `params` may be partly filled even when the result is false.
bool match_route(const std::string& pattern, const std::string& path, RouteParams& params) {
  std::size_t pattern_pos = 0;
  std::size_t path_pos = 0;
  while (pattern_pos < pattern.size()) {
    if (pattern[pattern_pos] != '<') {
      if (path_pos >= path.size() || path[path_pos] != pattern[pattern_pos]) return false;
      ++pattern_pos;
      ++path_pos;
      continue;
    }
    auto close = pattern.find('>', pattern_pos);
    std::string kind = pattern.substr(pattern_pos + 1, close - pattern_pos - 1);
    pattern_pos = close + 1;
    if (kind == "rest") {
      params.name = path.substr(path_pos);
      // <rest> takes slashes too and may be empty, so it can match only as the last part of a
      // pattern.
      return pattern_pos == pattern.size();
    }
    auto segment_end = path.find('/', path_pos);
    if (segment_end == std::string::npos) segment_end = path.size();
    std::string segment = path.substr(path_pos, segment_end - path_pos);
    if (segment.empty()) return false;
    if (kind == "id") {
      if (!text::all_ascii_digits(segment)) return false;
      params.id_text = segment;
    } else {
      params.name = segment;
    }
    path_pos = segment_end;
  }
  // Path text left over is a mismatch: "/api/works/42/qr/x" does not fit the pattern
  // "/api/works/<id>/qr".
  return path_pos == path.size();
}

bool request_allowed(const H& h) { return request_allowed(h.head(), h.server_port()); }

bool request_allowed(const RequestHead& head, std::uint16_t server_port) {
  std::string port = std::to_string(server_port);
  if (auto host = header_value(head, "Host")) {
    std::string value = text::lower_ascii(*host);
    // The port is required and case is ignored: on port 8080 "LOCALHOST:8080" passes and
    // "localhost" does not. A request without a Host header skips this test.
    if (value != "127.0.0.1:" + port && value != "localhost:" + port) return false;
  }
  bool changing = head.method == "POST" || head.method == "PUT" || head.method == "DELETE";
  if (changing) {
    if (auto origin = header_value(head, "Origin")) {
      std::string value = text::lower_ascii(*origin);
      if (value != "http://127.0.0.1:" + port && value != "http://localhost:" + port) return false;
    }
  }
  return true;
}

// Follows the route order and tests of dispatch_changing without running a handler. The two must
// change together, or a route would find its body unread.
BodyPlan plan_body(const RequestHead& head, std::uint16_t server_port, const std::vector<Route>& routes) {
  if ((head.method != "POST" && head.method != "PUT") || !request_allowed(head, server_port)) return {};
  std::string path = split_target(head.target).first;
  for (const auto& route : routes) {
    if (route.method != head.method) continue;
    // Returned before the path is tested, because dispatch_changing calls json_body at this same
    // point.
    if (route.body == Body::json) return json_body_plan(head);
    RouteParams params;
    if (!route_applies(route, path, params)) continue;
    if (route.body == Body::none) return {};
    return route.own_body ? route.own_body(head) : json_body_plan(head);
  }
  return {};
}

void dispatch(H& h, const std::vector<Route>& routes) {
  // The loopback and origin rules come first: a foreign page learns nothing,
  // not even which methods the server knows.
  if (!request_allowed(h)) {
    h.send_error_page(403);
    return;
  }
  const std::string& method = h.method();
  // The comparison is exact, so "get" and "HEAD" are answered with 501.
  bool known = method == "GET" || method == "POST" || method == "PUT" || method == "DELETE";
  if (!known) {
    h.send_error_page(501);
    return;
  }
  if (method == "GET") {
    dispatch_get(h, routes);
  } else {
    dispatch_changing(h, routes);
  }
}

}  // namespace korvo::http
