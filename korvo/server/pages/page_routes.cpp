// Page routes: not built yet.
#include "korvo/server/pages/page_routes.hpp"

namespace korvo::pages {

bool is_shared_asset_path(const std::string&) { return false; }
void get_shared_asset(http::H& h, const http::RouteParams&, const http::Json&) { h.send_error_page(404); }
void get_index(http::H& h, const http::RouteParams&, const http::Json&) { h.send_error_page(404); }
void get_static(http::H& h, const http::RouteParams&, const http::Json&) { h.send_error_page(404); }

}  // namespace korvo::pages
