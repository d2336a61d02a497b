// The page routes: shared assets, the index page and the static files.
#pragma once

#include "korvo/server/http/routing.hpp"

#include <string>

namespace korvo::pages {

// True for one of the shared-asset paths ("/shared/...").
bool is_shared_asset_path(const std::string& path);

void get_shared_asset(http::H& h, const http::RouteParams& params, const http::Json& body);
void get_index(http::H& h, const http::RouteParams& params, const http::Json& body);        // GET /
void get_static(http::H& h, const http::RouteParams& params, const http::Json& body);       // GET /static/<rest>

}  // namespace korvo::pages
