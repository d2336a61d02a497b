// Work records: not built yet; every route answers 404.
#include "korvo/server/api/works/works_api.hpp"

namespace korvo::api {

void save_work(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }
void update_work(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }
void works(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }
void calculate(H& h, const RouteParams&, const Json&) { h.send_error_page(404); }

std::optional<http::Answer> delete_work_step(store::ClosingConnection&, std::int64_t, const Json&) {
  return http::Answer{404, Json{{"error", "Nav pieejams."}}};
}

Json list_works(store::ClosingConnection&, const std::optional<std::string>&) { return Json::array(); }

}  // namespace korvo::api
