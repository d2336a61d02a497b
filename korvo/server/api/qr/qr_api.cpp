// QR code: not built yet.
#include "korvo/server/api/qr/qr_api.hpp"

namespace korvo::api {

void get_work_qr(http::H& h, const http::RouteParams&, const http::Json&) { h.send_error_page(404); }

}  // namespace korvo::api
