// The fields of the customer's document as every reader takes them: a
// customer's columns, the firm's settings keys and a signature's role and
// signer, each with its rule. The routes read request bodies by them and
// the import reads the rows of an export document by them, so a value that
// a route refuses is refused in an import too. Pure functions; safe from
// any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common_core/core/json.hpp"
#include "korvo/server/document_rules/party_fields.hpp"

namespace korvo::rules {

using json::Json;

// A customer's fields, in column order: name (at most 200 characters),
// reg_number (40), personal_code (a Latvian personal code), address (300),
// email, phone, notes (2000).
const std::vector<party::Field>& customer_fields();

// Throws korvo::Error "Klienta nosaukums ir obligāts." for an empty name
// (as customer_fields() gives it).
void check_customer_name(std::string_view name);

// The firm's settings keys with their rules, in the order of the answers:
// firm_name, firm_reg_number, firm_vat_number, firm_address, firm_bank,
// firm_iban, firm_phone, firm_email, firm_logo (a PNG or SVG data: URL).
const std::vector<party::Field>& firm_fields();

// The roles of a signature: "customer", "worker", "firm".
const std::vector<std::string>& signature_roles();

// `role` when it is one of signature_roles(); otherwise throws korvo::Error
// "Paraksta lomai jābūt customer, worker vai firm.".
std::string checked_signature_role(std::string_view role);

// The signer's name as stored: trimmed, at most 120 characters, not empty.
// Throws korvo::Error "Laukā "signer_name" jābūt tekstam.", "... nedrīkst
// pārsniegt 120 rakstzīmes." or "Parakstītāja vārds ir obligāts.".
std::string checked_signer_name(const Json& value);

}  // namespace korvo::rules
