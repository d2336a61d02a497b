// The QR route: reads a stored work record, writes its KV1 payload and
// answers the payload drawn as SVG (kept by the payload, drawn once).
#include "korvo/server/api/qr/qr_api.hpp"

#include <optional>

#include "common_core/core/error.hpp"
#include "common_core/core/kv1.hpp"
#include "korvo/server/api/works/work_store.hpp"

namespace korvo::api {
std::string qr_payload_for_work(store::ClosingConnection& c, std::int64_t id) {
  std::optional<core::WorkRecord> record = read_stored_work(c, id);
  if (!record) throw not_found("Darbs nav atrasts.");
  return core::encode_kv1(*record);
}

void get_work_qr(const QrRoute& route, http::H& h, const http::RouteParams& params, const http::Json&) {
  std::int64_t id = params.id();
  std::string payload;
  {
    // The reading ends with this block, before any drawing.
    store::ClosingConnection c = route.db->connect();
    c.begin_read();  // the record and its rows of one committed state
    payload = qr_payload_for_work(c, id);
  }
  h.send_bytes(*route.symbols.svg_for(payload), "image/svg+xml; charset=utf-8");
}

}  // namespace korvo::api
