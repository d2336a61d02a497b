// Backups, restore, export and import routes. Each answers its request
// itself; a failure it throws is answered by the dispatch rule of its
// method (POST: 409 for an integrity violation, else 400 with the message).
#pragma once

#include <cstdint>
#include <filesystem>

#include "korvo/server/config/service_config.hpp"
#include "korvo/server/http/routing.hpp"

namespace korvo::data_safety {

// GET /api/backups: 200 with the backup entries, newest first.
void get_backups(const ServiceConfig& config, http::H& h, const http::RouteParams& params, const http::Json& body);
// POST /api/backups: 201 with {"ok": true, "backup": entry of the new archive}.
void post_backups(const ServiceConfig& config, http::H& h, const http::RouteParams& params, const http::Json& body);
// POST /api/backups/<name>/restore: 200 with {"ok": true, "safety_backup": name}.
void post_backup_restore(const ServiceConfig& config, http::H& h, const http::RouteParams& params,
                         const http::Json& body);
// DELETE /api/backups/<name>: 200 {"ok": true}; 404 for a missing file, 400 otherwise.
void delete_backup(const ServiceConfig& config, http::H& h, const http::RouteParams& params, const http::Json& body);

// The automatic backups folder, a folder of the service's own beside the
// backups folder: the same answers and refusals as the three routes above.
// GET /api/automatic-backups: 200 with its entries (kind "automatic"), newest first.
void get_automatic_backups(const ServiceConfig& config, http::H& h, const http::RouteParams& params,
                           const http::Json& body);
// POST /api/automatic-backups/<name>/restore: 200 with {"ok": true, "safety_backup": name}; the
// safety backup lies in the backups folder.
void post_automatic_backup_restore(const ServiceConfig& config, http::H& h, const http::RouteParams& params,
                                   const http::Json& body);
// DELETE /api/automatic-backups/<name>: 200 {"ok": true}; 404 for a missing file, 400 otherwise.
void delete_automatic_backup(const ServiceConfig& config, http::H& h, const http::RouteParams& params,
                             const http::Json& body);
// GET /api/export: 200 with the export document as a download.
void get_export(const ServiceConfig& config, http::H& h, const http::RouteParams& params, const http::Json& body);
// POST /api/import: reads its own body (1 to MAX_IMPORT_BYTES bytes, with
// room for it on the data's disk) into a file beside the database, then
// imports that file; 200 {"ok": true}. Imports replace the data one at a
// time (store::DataReplacement); their bodies are read meanwhile.
void post_import(const ServiceConfig& config, http::H& h, const http::RouteParams& params, const http::Json& body);
// How the server takes in an import's body: a length the route accepts is
// spooled into the database's folder; any other is not read at all (the
// route refuses it).
http::BodyPlan import_body_plan(const ServiceConfig& config, const http::RequestHead& head);

}  // namespace korvo::data_safety
