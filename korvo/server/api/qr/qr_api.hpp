// The QR code of a stored work record: its KV1 payload, drawn as SVG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

// GET /api/works/<id>/qr: the SVG of the record's code, or 400 with the
// failure's message for every failure (a missing record included).
void get_work_qr(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);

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
