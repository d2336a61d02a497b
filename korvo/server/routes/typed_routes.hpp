// Typed routes: "/api/<table>/<id>" for PUT and DELETE. The table's own step
// runs inside one connection block; its answer, or {"ok": true}, is written
// only after the block has committed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "korvo/server/http/handler.hpp"
#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::routes {

using http::Answer;
using http::H;
using http::Json;
using http::RouteParams;

// A table's step for one id. It throws korvo::Error to refuse (the block then
// rolls back), answers a success of its own, or gives nullopt to let the
// route go on with its default (for PUT: answer ok; for DELETE: delete the
// row, then answer ok).
using TypedStep = std::function<std::optional<Answer>(store::ClosingConnection& c, std::int64_t id, const Json& body)>;

// PUT /api/<table>/<id>: runs `update` in one block on `db`.
void typed_put(const store::Database& db, H& h, const RouteParams& params, const Json& body, const TypedStep& update);

// DELETE /api/<table>/<id>: runs `step` (when given), then deletes the row of
// `table` unless the step answered.
void typed_delete(const store::Database& db, H& h, const RouteParams& params, const std::string& table,
                  const TypedStep& step);

}  // namespace korvo::routes
