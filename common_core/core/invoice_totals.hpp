// The money of an invoice: each line's net amount, the VAT breakdown per
// category and rate, and the document totals, in exact decimals.
//
// The figures hold the e-invoice's sums by construction: the line net
// amounts add up to the lines' total, each breakdown's taxable amount is
// the sum of its lines' net amounts, its VAT is its rate on that amount
// rounded once to the cent, and the VAT total is the sum of the breakdowns'
// VAT. Amounts round to cents half away from zero (for the positive amounts
// of an invoice or a credit note, the same as half up). Pure functions; safe
// from any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common_core/core/decimal.hpp"

namespace korvo::core {

// The VAT categories an invoice line may carry (codes of UNCL5305 as the
// e-invoice uses them).
enum class VatCategory {
  standard,        // S: VAT at the line's rate (21, 12 or 5 %)
  reverse_charge,  // AE: the buyer accounts for the VAT
  exempt,          // E: exempt, with the firm's reason
  zero_rated,      // Z: taxed at 0 %
  outside_scope,   // O: not subject to VAT
};

// "S", "AE", "E", "Z" or "O".
std::string_view vat_category_code(VatCategory category);
// The category of such a code; nullopt for any other text.
std::optional<VatCategory> vat_category_of(std::string_view code);

// The category of a billed line: reverse charge where the line is
// construction work and the buyer is a registered VAT payer (the supplier
// can tell both); standard VAT otherwise.
VatCategory construction_line_category(bool construction_work, bool buyer_vat_payer);

struct InvoiceLine {
  Decimal quantity;
  Decimal unit_price;  // net, in euro
  VatCategory category = VatCategory::standard;
  Decimal vat_rate;  // percent; zero for every category but standard

  // Worked out by total_invoice: quantity times unit price, to the cent.
  Decimal net_amount;
};

// One row of the VAT breakdown.
struct VatSubtotal {
  VatCategory category = VatCategory::standard;
  Decimal rate;            // percent
  Decimal taxable_amount;  // the sum of its lines' net amounts
  Decimal tax_amount;      // rate on the taxable amount, to the cent; 0 outside standard VAT
};

struct InvoiceTotals {
  Decimal line_total;     // sum of the line net amounts
  Decimal tax_exclusive;  // the same: the invoice has no document-level charges
  Decimal tax_total;      // sum of the breakdown's VAT
  Decimal tax_inclusive;  // tax_exclusive + tax_total
  Decimal payable;        // tax_inclusive
  // Standard rates first, highest rate first; then AE, E, Z, O.
  std::vector<VatSubtotal> breakdown;
};

// Works out each line's net amount and the invoice's totals. Throws
// korvo::Error (invalid input) for a negative VAT rate, a rate other than
// zero outside standard VAT, or a value that is not a finite number;
// ArithmeticError for an amount beyond 28 digits.
InvoiceTotals total_invoice(std::vector<InvoiceLine>& lines);

}  // namespace korvo::core
