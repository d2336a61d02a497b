// Backups, restore, export and import routes.
#pragma once

#include "korvo/server/http/routing.hpp"

namespace korvo::data_safety {

void get_backups(http::H& h, const http::RouteParams& params, const http::Json& body);          // GET /api/backups
void post_backups(http::H& h, const http::RouteParams& params, const http::Json& body);         // POST /api/backups
void post_backup_restore(http::H& h, const http::RouteParams& params, const http::Json& body);  // POST /api/backups/<name>/restore
void delete_backup(http::H& h, const http::RouteParams& params, const http::Json& body);        // DELETE /api/backups/<name>
void get_export(http::H& h, const http::RouteParams& params, const http::Json& body);           // GET /api/export
void post_import(http::H& h, const http::RouteParams& params, const http::Json& body);          // POST /api/import

}  // namespace korvo::data_safety
