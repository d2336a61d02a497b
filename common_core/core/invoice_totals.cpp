/*
 * Turns invoice lines into rounded amounts, a VAT breakdown and document totals, and maps VAT
 * categories to and from their codes. total_invoice makes one pass over the lines, checking each
 * before using it and adding its rounded net amount to a breakdown row. A second pass over the
 * sorted rows works out VAT, so tax depends on complete row sums. Nothing is kept between calls
 * except a constant.
 */
#include "common_core/core/invoice_totals.hpp"

#include <algorithm>

#include "common_core/core/error.hpp"
#include "common_core/core/numbers.hpp"

namespace korvo::core {
namespace {

// The breakdown's order: standard VAT first, then the others as listed.
int category_rank(VatCategory category) { return static_cast<int>(category); }

// Finiteness comes first because ordering a NaN rate in the later sort would throw
// ArithmeticError. Negative quantities and prices pass, giving negative net amounts.
void check_line(const InvoiceLine& line) {
  for (const Decimal* value : {&line.quantity, &line.unit_price, &line.vat_rate}) {
    if (!value->is_finite()) throw invalid_input("Rēķina rindas vērtībai jābūt skaitlim.");
  }
  // A rate of -0 has its sign set but counts as zero, so it is accepted.
  if (line.vat_rate.is_negative() && !line.vat_rate.is_zero()) {
    throw invalid_input("PVN likme nevar būt negatīva.");
  }
  if (line.category != VatCategory::standard && !line.vat_rate.is_zero()) {
    throw invalid_input("PVN likme ir tikai rindām ar standarta PVN.");
  }
}

}  // namespace

std::string_view vat_category_code(VatCategory category) {
  switch (category) {
    case VatCategory::standard:
      return "S";
    case VatCategory::reverse_charge:
      return "AE";
    case VatCategory::exempt:
      return "E";
    case VatCategory::zero_rated:
      return "Z";
    case VatCategory::outside_scope:
      return "O";
  }
  return "S";
}

std::optional<VatCategory> vat_category_of(std::string_view code) {
  for (VatCategory category : {VatCategory::standard, VatCategory::reverse_charge, VatCategory::exempt,
                               VatCategory::zero_rated, VatCategory::outside_scope}) {
    // Reusing vat_category_code keeps both directions in step. The match is exact: "s" finds
    // nothing.
    if (vat_category_code(category) == code) return category;
  }
  return std::nullopt;
}

VatCategory construction_line_category(bool construction_work, bool buyer_vat_payer) {
  return construction_work && buyer_vat_payer ? VatCategory::reverse_charge : VatCategory::standard;
}

// Lines are updated in place, so when a later line is refused, earlier ones already hold new net
// amounts.
InvoiceTotals total_invoice(std::vector<InvoiceLine>& lines) {
  InvoiceTotals totals;
  for (InvoiceLine& line : lines) {
    check_line(line);
    line.net_amount = money_round(line.quantity * line.unit_price);
    totals.line_total = totals.line_total + line.net_amount;
    auto same = [&](const VatSubtotal& subtotal) {
      // Rates compare by value, so 21 and 21.00 share a row, which keeps the first line's form.
      return subtotal.category == line.category && subtotal.rate == line.vat_rate;
    };
    auto found = std::find_if(totals.breakdown.begin(), totals.breakdown.end(), same);
    if (found == totals.breakdown.end()) {
      totals.breakdown.push_back(VatSubtotal{line.category, line.vat_rate, Decimal(), Decimal()});
      // push_back may reallocate the vector, so the iterator is taken afresh.
      found = totals.breakdown.end() - 1;
    }
    found->taxable_amount = found->taxable_amount + line.net_amount;
  }
  std::sort(totals.breakdown.begin(), totals.breakdown.end(), [](const VatSubtotal& a, const VatSubtotal& b) {
    if (a.category != b.category) return category_rank(a.category) < category_rank(b.category);
    return a.rate > b.rate;
  });
  static const Decimal HUNDRED = Decimal::from_int(100);
  for (VatSubtotal& subtotal : totals.breakdown) {
    // Rounded once, on the category's whole base: never the sum of rounded line VAT.
    if (subtotal.category == VatCategory::standard) {
      // Three lines of 0.03 at 21 % give 0.09 * 21 / 100 = 0.0189, so 0.02; rounding per line
      // would give 0.03.
      subtotal.tax_amount = money_round(subtotal.taxable_amount * subtotal.rate / HUNDRED);
    } else {
      subtotal.tax_amount = money_round(Decimal());
    }
    subtotal.taxable_amount = money_round(subtotal.taxable_amount);
    totals.tax_total = totals.tax_total + subtotal.tax_amount;
  }
  totals.line_total = money_round(totals.line_total);
  totals.tax_exclusive = totals.line_total;
  totals.tax_total = money_round(totals.tax_total);
  totals.tax_inclusive = money_round(totals.tax_exclusive + totals.tax_total);
  totals.payable = totals.tax_inclusive;
  return totals;
}

}  // namespace korvo::core
