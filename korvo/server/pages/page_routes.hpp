// The page routes: the shared assets, the index page and the static files.
// They only read files and never touch the database.
#pragma once

#include <filesystem>
#include <string>

#include "korvo/server/config/service_config.hpp"
#include "korvo/server/http/routing.hpp"
#include "korvo/server/pages/file_answer.hpp"

namespace korvo::pages {

// True for one of the eight shared-asset paths of PUBLIC_ASSETS ("/shared/...").
bool is_shared_asset_path(const std::string& path);

// GET <shared asset>: the mapped file under the configuration's assets
// folder; 404 when it is missing.
void get_shared_asset(const PageFiles& files, http::H& h, const http::RouteParams& params, const http::Json& body);
// GET /: ROOT/"index.html" composed for "korvo" as "text/html; charset=utf-8";
// 404 when the page is missing. Throws when the composition fails.
void get_index(const PageFiles& files, http::H& h, const http::RouteParams& params, const http::Json& body);
// GET /static/<rest>: a file inside STATIC; 404 for "/static/", a missing
// file, a folder and any path that leads out of STATIC.
void get_static(const PageFiles& files, http::H& h, const http::RouteParams& params, const http::Json& body);

}  // namespace korvo::pages
