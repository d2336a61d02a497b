// The payment QR of an invoice: the European Payments Council's SEPA
// credit transfer payload ("BCD", version 002, UTF-8), which a banking app
// reads to fill in a transfer: the payee's name and IBAN, the amount in
// euro and the invoice number as the remittance text.
//
// The payload is at most 331 bytes, as the format allows, for a symbol at
// error correction level M. Pure functions; safe from any thread.
#pragma once

#include <string>

#include "common_core/core/decimal.hpp"

namespace korvo::rules {

struct CreditTransfer {
  std::string payee_name;  // 1 to 70 characters
  std::string iban;        // as written: the firm's IBAN rule (iban.hpp) checks it
  core::Decimal amount;    // euro: 0.01 to 999999999.99, at most two decimals
  std::string remittance;  // unstructured, at most 140 characters (the invoice number)
};

// The payload text, its lines separated by LF. Throws korvo::Error (invalid
// input, Latvian message) for a field out of its bounds, an IBAN the
// firm's rule refuses, or a payload over 331 bytes.
std::string credit_transfer_payload(const CreditTransfer& transfer);

}  // namespace korvo::rules
