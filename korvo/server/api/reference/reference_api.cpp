// The calculation settings, the user's name and the start-up state that the
// page loads with one request.
#include "korvo/server/api/reference/reference_api.hpp"

#include <array>
#include <string_view>

#include "common_core/core/error.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/number_readers.hpp"
#include "korvo/server/api/catalog/catalog_api.hpp"
#include "korvo/server/api/request/request_values.hpp"
#include "korvo/server/api/works/works_api.hpp"
#include "korvo/server/store/settings.hpp"

namespace korvo::api {
namespace {

constexpr std::array<std::string_view, 3> CALCULATION_SETTINGS = {"vat_rate", "mechanism_rate", "transport_base"};

Json rows_array(std::vector<store::Row> rows) {
  Json list = Json::array();
  for (auto& row : rows) list.push_back(std::move(row));
  return list;
}

Json settings_object(store::ClosingConnection& c) {
  Json settings = Json::object();
  // Rows in the order they were first stored.
  for (const auto& row : c.query("SELECT key, value FROM settings ORDER BY rowid")) {
    settings[core::value_text(row["key"])] = row["value"];
  }
  return settings;
}

}  // namespace

void post_settings(const store::Database& db, H& h, const RouteParams&, const Json& body) {
  auto c = db.connect();
  for (auto key : CALCULATION_SETTINGS) {
    if (const Json* value = values::member(body, key)) store::set_setting(c, key, core::setting_text(*value));
  }
  Json stored = Json::object();
  for (auto key : CALCULATION_SETTINGS) stored[std::string(key)] = store::setting(c, key);
  c.commit();
  h.send_json(Json{{"ok", true}, {"settings", stored}});
}

void post_profile(const store::Database& db, H& h, const RouteParams&, const Json& body) {
  std::string name = values::member_text(body, "name");
  if (name.empty()) throw invalid_input("Vārds, uzvārds ir obligāts.");
  auto c = db.connect();
  store::set_setting(c, "profile_name", name);
  c.commit();
  h.send_json(Json{{"ok", true}, {"name", name}});
}

void get_bootstrap(const SharedReads& reads, H& h, const RouteParams&, const Json&) {
  // "works=none" leaves the work records out, for a page that lists them
  // through the paged route; without it the answer is the whole state.
  std::optional<std::string> works = h.query_param("works");
  bool with_works = works != "none";
  reads.send(h, with_works ? "bootstrap" : "bootstrap?works=none",
             [with_works](store::ClosingConnection& c, http::ChunkedBody& out) {
               // The lists of one committed state (the caller's read
               // transaction); the works, by far the largest, last and written
               // straight from their rows.
               Json state = Json::object();
               state["settings"] = settings_object(c);
               state["objects"] = rows_array(c.query("SELECT * FROM objects ORDER BY name COLLATE NOCASE"));
               state["workers"] =
                   rows_array(c.query("SELECT * FROM workers WHERE active = 1 ORDER BY name COLLATE NOCASE"));
               state["groups"] = list_catalog_groups(c);
               state["catalog"] = list_catalog_by_code(c);
               std::string text = json::dump_api(state);
               if (!with_works) {
                 out.tail() += text;
                 return;
               }
               text.pop_back();  // the closing brace: the works come before it
               out.tail() += text;
               out.tail() += ", \"works\": ";
               out.settle();
               ChunkedSink sink(out);
               write_works_listing(c, std::string(), sink);
               out.tail() += '}';
             });
}

}  // namespace korvo::api
