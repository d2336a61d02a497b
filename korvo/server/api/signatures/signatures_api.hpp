// Signatures given on screen for a work record's document: the customer's,
// the worker's and the firm's, one of each role per record. A signature
// keeps the revision of the record it was given for and the customer the
// record named then; once the record changes, or names another customer,
// it is stale (given for revision N, the record is at M) and the page
// offers to sign again. Routes throw korvo::Error for refusals (the
// frame answers them); the GET routes answer a missing record with 404.
#pragma once

#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

// The signature object: "id", "work_id", "role" ("customer", "worker" or
// "firm"), "signer_name", "signed_at" (local timestamp), "revision" (the
// record's revision it was given for), "width", "height", "strokes" (the
// image, document_rules/signature_image.hpp; null when a stored image does
// not read),
// "customer_id" (the customer the record named then, or null),
// "customer_changed" (the record names another customer, or none, by now)
// and "stale" (the revision is another by now, or the customer changed).

// GET /api/works/<id>/signatures: 200 with {"work_id", "current_revision",
// "signatures": [signature objects, by role: customer, worker, firm]}.
void get_signatures(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);

// POST /api/works/<id>/signatures {"role", "signer_name", "width",
// "height", "strokes"}: stores the signature for the record's current
// revision, read in the same write transaction, in place of an earlier
// signature of the same role; 201 with the signature object. 400 for a
// missing record ("Darbs nav atrasts."), an unknown role ("Paraksta lomai
// jābūt customer, worker vai firm."), no name ("Parakstītāja vārds ir
// obligāts.") or an image that does not fit (document_rules/signature_image.hpp).
void post_signature(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);

// DELETE /api/works/<id>/signatures/<signature id>: 200 {"ok": true}, also
// when the record has no such signature.
void delete_signature(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);

// GET /api/works/<id>/signatures/<signature id>/svg: the image as an SVG
// document (image/svg+xml); 404 when the record has no such signature.
void get_signature_svg(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);

}  // namespace korvo::api
