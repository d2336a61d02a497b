// The QR code of a stored work record: its KV1 payload, drawn as SVG.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "korvo/server/api/qr/qr_symbols.hpp"
#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

// What the QR route keeps for the service's life: the database and the
// symbols drawn lately.
struct QrRoute {
  explicit QrRoute(std::shared_ptr<const store::Database> database) : db(std::move(database)) {}
  std::shared_ptr<const store::Database> db;
  QrSymbols symbols;
};

// GET /api/works/<id>/qr: the SVG of the record's code, or 400 with the
// failure's message for every failure (a missing record included). The
// payload is written from the rows on every request; only its drawing is
// kept.
void get_work_qr(const QrRoute& route, http::H& h, const http::RouteParams& params, const http::Json& body);

// The KV1 payload of work record `id` as stored: document ID, revision, date,
// address, workers (code-point order), items and expenses (id order) and the
// five parameters, the REAL columns as floats. Throws korvo::Error
// "Darbs nav atrasts." for a missing record, the writer's failures for a bad
// stored date or revision, store::SqliteError.
std::string qr_payload_for_work(store::ClosingConnection& c, std::int64_t id);

// `text` drawn as a QR code (level M, smallest version, quiet zone of 4) in a
// one-line SVG document with one unit per module. Throws
// qrcodegen::data_too_long when the text does not fit version 40.
std::string qr_svg_for_text(std::string_view text);

}  // namespace korvo::api
