// The invoice routes. Routes throw korvo::Error for refusals (the frame
// answers them).
#pragma once

#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

// POST /api/invoices/preview {"work_ids": [...]}: 200 with the invoice those
// records make as they stand now (invoice_draft.hpp's draft_json), nothing
// stored; 400 for the body's ids, records of different customers, or an id
// that names no record ("Darbs nav atrasts.").
void post_invoice_preview(const store::Database& db, http::H& h, const http::RouteParams& params,
                          const http::Json& body);

}  // namespace korvo::api
