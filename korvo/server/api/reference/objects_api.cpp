// Objects: a list of names the page keeps; the service stores, renames and
// deletes them (the DELETE needs no step of its own). A duplicate name fails
// on the UNIQUE constraint and the frame answers 409.
#include "common_core/core/error.hpp"
#include "korvo/server/api/reference/reference_api.hpp"
#include "korvo/server/api/request/request_values.hpp"
#include "korvo/server/store/local_time.hpp"

namespace korvo::api {

void post_objects(const store::Database& db, H& h, const RouteParams&, const Json& body) {
  std::string name = values::member_text(body, "name");
  if (name.empty()) throw invalid_input("Objekta nosaukums ir obligāts.");
  auto c = db.connect();
  c.execute("INSERT INTO objects(name, created_at) VALUES(?, ?)", {name, store::now()});
  std::int64_t id = c.last_insert_rowid();
  c.commit();
  h.send_json(Json{{"id", id}, {"name", name}}, 201);
}

std::optional<http::Answer> update_object(store::ClosingConnection& c, std::int64_t id, const Json& body) {
  // No emptiness test and no test that the row exists: a missing id changes nothing.
  c.execute("UPDATE objects SET name = ? WHERE id = ?", {values::member_text(body, "name"), id});
  return std::nullopt;
}

}  // namespace korvo::api
