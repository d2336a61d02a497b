#include "korvo/server/api/invoices/invoices_api.hpp"

#include "korvo/server/api/invoices/invoice_draft.hpp"

namespace korvo::api {

void post_invoice_preview(const store::Database& db, http::H& h, const http::RouteParams&, const http::Json& body) {
  std::vector<std::int64_t> ids = billed_work_ids(body);
  http::Json draft = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_read();  // every record as one committed state shows it
    return draft_json(draft_invoice(c, ids));
  });
  h.send_json(draft);
}

}  // namespace korvo::api
