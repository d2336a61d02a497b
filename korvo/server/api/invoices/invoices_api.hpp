// The invoice routes. Routes throw korvo::Error for refusals (the frame
// answers them, with the field a refusal is about).
#pragma once

#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

// POST /api/invoices/preview {"work_ids": [...]}: 200 with the invoice those
// records make as they stand now (invoice_draft.hpp's preview_json),
// nothing stored; 400 for the body's ids, records of different customers,
// or an id that names no record ("Darbs nav atrasts.").
void post_invoice_preview(const store::Database& db, http::H& h, const http::RouteParams& params,
                          const http::Json& body);

// POST /api/invoices {"work_ids", "issue_date" (YYYY-MM-DD, today when
// absent), "payment_days" (0 to 365, 14 when absent), "buyer_reference",
// "order_reference", "notes", "rebill"}: issues the invoice of those records
// under the next number of the installation's series of the issue year;
// 201 with the invoice object. 409 when a record is already on an invoice
// and "rebill" is not true; 400 as the preview, and for a field its rule
// refuses.
void post_invoice(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);

// GET /api/invoices?customer_id=&status=: 200 with {"invoices": [...],
// "unpaid": {"count", "due"}, "overdue": {"count", "due"}}: each invoice's
// id, kind, number, issue_date, due_date, customer_id, buyer_name and total,
// newest first, an invoice's with its "due" and "status" too; those of one
// customer, and of one status ("unpaid": every invoice not paid) when
// asked. The sums count the customer's invoices, whatever the status asked.
// 400 for a parameter that names no customer id or status.
void get_invoices(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);

// GET /api/works/<id>/invoices: 200 with {"work_id", "invoices": [{"id",
// "kind", "number", "issue_date"}, ...]}: the invoices and credit notes that
// bill the record, oldest first; 404 "Darbs nav atrasts.".
void get_work_invoices(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);

// GET /api/invoices/<id>: 200 with the invoice object (its own copy: the
// parties, records, lines, VAT breakdown and totals as issued, with its
// number, dates, terms and references); 404 "Rēķins nav atrasts.".
void get_invoice(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);

// POST /api/invoices/<id>/credit-notes {"positions": [...] (the invoice's
// lines to credit, from 1; every line when absent), "issue_date", "notes"}:
// issues a credit note of those lines under the next number of the
// installation's credit-note series, naming the invoice; 201 with its
// object. 409 for a line an earlier credit note credits; 400 for a credit
// note or a missing invoice ("Rēķins nav atrasts."), or a position the
// invoice lacks. An invoice object lists its "credit_notes" (each with the
// positions it credits); a credit note's object names "corrects_invoice_id"
// and "corrects_number", and each of its lines its "credited_position".
void post_credit_note(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);

// POST /api/invoices/<id>/payments {"amount" (euro, at most two decimals),
// "paid_on" (YYYY-MM-DD, today when absent), "note"}: records a payment;
// 201 with the invoice object. An invoice object lists its "payments" and
// says what was "credited", "paid" and is "due" (its total less both), and
// its "status": "open", "partly_paid", "paid", or "overdue" (something is
// due after the due date). 400 for a payment beyond what is due, of a
// credit note, or of a missing invoice.
void post_payment(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);

// GET /api/invoices/<id>/einvoice: 200 with the UBL 2.1 document
// (application/xml, as the file "<number>.xml"); 404 as above; 400 naming
// what the document lacks (einvoice_ubl.hpp).
void get_invoice_einvoice(const store::Database& db, http::H& h, const http::RouteParams& params,
                          const http::Json& body);

// What a catalog entry or group is for VAT, beside the catalog (whose own
// answers stay as they are). GET /api/catalog/<id>/vat: 200 with
// {"catalog_id", "construction", "vat_rate" ("" for the record's rate)};
// PUT the same fields (either): "vat_rate" "", 21, 12 or 5. GET
// /api/catalog_groups/<id>/vat: 200 with {"group_id", "construction"}; PUT
// {"construction"}. 404 for a missing entry or group; 400 for a value the
// rule refuses. An entry is construction work when it or its group says so.
void get_catalog_vat(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);
void put_catalog_vat(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);
void get_catalog_group_vat(const store::Database& db, http::H& h, const http::RouteParams& params,
                           const http::Json& body);
void put_catalog_group_vat(const store::Database& db, http::H& h, const http::RouteParams& params,
                           const http::Json& body);

}  // namespace korvo::api
