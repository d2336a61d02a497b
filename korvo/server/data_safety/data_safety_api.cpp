// Data safety routes: not built yet.
#include "korvo/server/data_safety/data_safety_api.hpp"

namespace korvo::data_safety {

// Answers all six routes alike: each handler sends the 404 error page through the handler object
// it is given. The route parameters and the JSON body are left unnamed because no route reads
// them, so a request changes no data.
void get_backups(http::H& h, const http::RouteParams&, const http::Json&) { h.send_error_page(404); }
void post_backups(http::H& h, const http::RouteParams&, const http::Json&) { h.send_error_page(404); }
void post_backup_restore(http::H& h, const http::RouteParams&, const http::Json&) { h.send_error_page(404); }
void delete_backup(http::H& h, const http::RouteParams&, const http::Json&) { h.send_error_page(404); }
void get_export(http::H& h, const http::RouteParams&, const http::Json&) { h.send_error_page(404); }
void post_import(http::H& h, const http::RouteParams&, const http::Json&) { h.send_error_page(404); }

}  // namespace korvo::data_safety
