// The route table machinery: routes declared as rows of (method, path
// pattern, body, handler), and the dispatch of one request with the failure
// rules of each method.
//
// Path patterns are matched segment by segment against the raw path:
//   "/api/works"                 exact text
//   "/api/works/<id>/qr"         <id>: one or more ASCII digits
//   "/api/backups/<name>"        <name>: one or more characters other than "/"
//   "/static/<rest>"             <rest>: everything after the prefix, possibly empty
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvo/server/http/failure_answer.hpp"
#include "korvo/server/http/handler.hpp"
#include "korvo/server/http/request_body.hpp"

namespace korvo::http {

struct RouteParams {
  std::string id_text;  // the digits of <id>
  std::string name;     // the raw text of <name> or <rest>

  // <id> as a 64-bit number. Throws korvo::Error when it does not fit.
  std::int64_t id() const;
  // <id> as a 64-bit number, or nullopt when it does not fit.
  std::optional<std::int64_t> id_if_fits() const;
};

enum class Body {
  none,  // not read
  own,   // the route reads it itself
  json,  // read with json_body before this route's path is tested
};

using RouteHandler = std::function<void(H&, const RouteParams&, const Json& body)>;
// A route may match by a test of its own instead of a pattern.
using PathTest = std::function<bool(const std::string& path)>;

struct Route {
  std::string method;
  std::string pattern;  // empty when `test` decides
  Body body;
  RouteHandler handler;
  PathTest test = nullptr;
  FailureRule failures = FailureRule::by_method;
  // Body::own: how the server reads the body for the route (json_body_plan
  // when not set).
  BodyPlanner own_body = nullptr;
};

// True when `path` fits `pattern`; fills `params`.
bool match_route(const std::string& pattern, const std::string& path, RouteParams& params);

// Answers one request from `routes` (tried in order):
// - a Host other than 127.0.0.1/localhost with the server's port, or a
//   POST/PUT/DELETE from a foreign Origin: the error page 403;
// - methods other than GET, POST, PUT, DELETE: the error page 501;
// - a route that fails, or a body that does not read: answered by the
//   failure table (failure_answer.hpp) under the route's rule;
// - no route: the error page 404.
// Routes answer successes; they throw korvo::Error for every refusal.
void dispatch(H& h, const std::vector<Route>& routes);

// True when the request may be served (the loopback and origin rules above).
bool request_allowed(const H& h);
bool request_allowed(const RequestHead& head, std::uint16_t server_port);

// The body plan of a request by `routes`: what dispatch will read. The body
// of a POST or PUT is read as JSON once a Body::json route is tried before
// the matching one; a Body::own route plans its own; nothing is read for a
// refused request, another method or a Body::none route.
BodyPlan plan_body(const RequestHead& head, std::uint16_t server_port, const std::vector<Route>& routes);

}  // namespace korvo::http
