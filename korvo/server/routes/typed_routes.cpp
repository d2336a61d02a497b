// PUT and DELETE on typed routes.
#include "korvo/server/routes/typed_routes.hpp"

namespace korvo::routes {
namespace {

void send_answer(H& h, const std::optional<Answer>& answer) {
  if (answer) {
    h.send_json(answer->body, answer->status);
  } else {
    h.send_json(Json{{"ok", true}});
  }
}

}  // namespace

void typed_put(const store::Database& db, H& h, const RouteParams& params, const Json& body, const TypedStep& update) {
  std::int64_t id = params.id();
  auto answer = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_write();  // the step's reads hold until its writes commit
    return update(c, id, body);
  });
  send_answer(h, answer);
}

void typed_delete(const store::Database& db, H& h, const RouteParams& params, const std::string& table,
                  const TypedStep& step) {
  std::int64_t id = params.id();
  auto answer = store::with_block(db, [&](store::ClosingConnection& c) -> std::optional<Answer> {
    c.begin_write();
    if (step) {
      if (auto own = step(c, id, Json::object())) return own;
    }
    // `table` comes from the route table, never from the request.
    c.execute("DELETE FROM " + table + " WHERE id = ?", {id});
    return std::nullopt;
  });
  send_answer(h, answer);
}

}  // namespace korvo::routes
