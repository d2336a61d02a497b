// The firm's details for its documents: name, registration and VAT payer
// numbers, legal address, bank, IBAN, phone, e-mail and logo, kept as
// settings keys of their own ("firm_name", ...), so the export and the
// import carry them with the other settings.
#pragma once

#include <string>
#include <vector>

#include "korvo/server/http/routing.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

// The firm's settings keys, in the order of the answers.
const std::vector<std::string>& firm_keys();

// GET /api/firm: 200 with every firm key and its stored text ("" when the
// key is not stored).
void get_firm(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);

// PUT /api/firm: reads every firm key the body holds (other keys are
// ignored), each by its rule (trimmed; IBAN and VAT number without blanks in
// upper case, the IBAN's check digits checked; e-mail and phone checked
// loosely; the logo a PNG or SVG data: URL), and stores them together; 200
// with every key as GET gives it. A refusal names the field (400) and
// stores nothing.
void put_firm(const store::Database& db, http::H& h, const http::RouteParams& params, const http::Json& body);

}  // namespace korvo::api
