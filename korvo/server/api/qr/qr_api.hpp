// The QR code of a stored work record.
#pragma once

#include "korvo/server/http/routing.hpp"

namespace korvo::api {

void get_work_qr(http::H& h, const http::RouteParams& params, const http::Json& body);  // GET /api/works/<id>/qr

}  // namespace korvo::api
