// Invoice totals against Python's decimal module (data/invoice_cases.tsv,
// written by data/make_invoice_cases.py), and the lines the totals refuse.
#include "common_core/core/invoice_totals.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common_core/core/error.hpp"

namespace korvo::core {
namespace {

// A trailing separator adds no empty part and an empty text gives no parts at all, but an empty
// part in the middle is kept: "a;;b" gives three parts, "a;" gives one.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// Text that does not parse makes value() throw, so a bad figure in the data stops the test instead
// of entering a sum. "NaN" has to parse here, because the refusal test passes it on to
// total_invoice.
Decimal number(const std::string& text) { return Decimal::parse(text).value(); }

VatCategory category_of(const std::string& code) {
  std::optional<VatCategory> category = vat_category_of(code);
  if (!category) throw std::invalid_argument(code);
  return *category;
}

struct InvoiceCase {
  std::string name;
  std::vector<InvoiceLine> lines;
  // One expected net amount per entry of lines, in the same order.
  std::vector<std::string> nets;
  std::string totals;  // line total|VAT total|total with VAT|breakdown
};

// Each row holds four tab-separated fields: name, lines, nets, totals. A file that cannot be
// opened gives an empty list, which the caller has to check for.
std::vector<InvoiceCase> cases() {
  std::vector<InvoiceCase> read;
  std::ifstream in(std::filesystem::path(KORVO_TEST_DATA_DIR) / "invoice_cases.tsv");
  for (std::string row; std::getline(in, row);) {
    std::vector<std::string> fields = split(row, '\t');
    InvoiceCase invoice;
    invoice.name = fields.at(0);
    invoice.nets = split(fields.at(2), ';');
    invoice.totals = fields.at(3);
    // A line reads number*number:category:rate, so "2*10.50" before the first colon becomes the
    // first two values of the InvoiceLine. A missing piece throws from at().
    for (const std::string& line : split(fields.at(1), ';')) {
      std::vector<std::string> parts = split(line, ':');
      std::vector<std::string> amount = split(parts.at(0), '*');
      invoice.lines.push_back(
          InvoiceLine{number(amount.at(0)), number(amount.at(1)), category_of(parts.at(1)), number(parts.at(2)), {}});
    }
    read.push_back(std::move(invoice));
  }
  return read;
}

// Writes the totals in the form of InvoiceCase::totals, so one string comparison covers them all.
// The order of the breakdown rows counts too.
std::string shown(const InvoiceTotals& totals) {
  std::string breakdown;
  for (const VatSubtotal& row : totals.breakdown) {
    if (!breakdown.empty()) breakdown += ",";
    breakdown += std::string(vat_category_code(row.category)) + ":" + row.rate.to_sci_string() + ":" +
                 row.taxable_amount.to_sci_string() + ":" + row.tax_amount.to_sci_string();
  }
  return totals.line_total.to_sci_string() + "|" + totals.tax_total.to_sci_string() + "|" +
         totals.tax_inclusive.to_sci_string() + "|" + breakdown;
}

TEST(InvoiceTotals, AgreeWithPythonsDecimalAndHoldTheEInvoiceSums) {
  std::vector<InvoiceCase> all = cases();
  // Without this, a missing data file would leave the loop below with nothing to do and the test
  // would pass.
  ASSERT_GE(all.size(), 10u) << "invoice_cases.tsv missing or truncated";
  // Not const: total_invoice gets the lines themselves, and their net_amount is read back after
  // the call.
  for (InvoiceCase& invoice : all) {
    SCOPED_TRACE(invoice.name);
    InvoiceTotals totals = total_invoice(invoice.lines);
    EXPECT_EQ(shown(totals), invoice.totals);
    // Has to stop the test, not just report, since nets[i] below is not bounds-checked.
    ASSERT_EQ(invoice.lines.size(), invoice.nets.size());
    Decimal lines;
    for (std::size_t i = 0; i < invoice.lines.size(); ++i) {
      EXPECT_EQ(invoice.lines[i].net_amount.to_sci_string(), invoice.nets[i]) << "line " << i;
      lines = lines + invoice.lines[i].net_amount;
    }
    // The sums a validator checks, whatever the figures above.
    Decimal taxable;
    Decimal tax;
    for (const VatSubtotal& row : totals.breakdown) {
      taxable = taxable + row.taxable_amount;
      tax = tax + row.tax_amount;
      // Only the standard category may carry tax; a row of another category must still be listed
      // with a tax of zero.
      if (row.category != VatCategory::standard) {
        EXPECT_TRUE(row.tax_amount.is_zero());
      }
    }
    EXPECT_EQ(totals.line_total, lines);
    EXPECT_EQ(taxable, totals.tax_exclusive);
    EXPECT_EQ(tax, totals.tax_total);
    EXPECT_EQ(totals.tax_inclusive, totals.tax_exclusive + totals.tax_total);
    EXPECT_EQ(totals.payable, totals.tax_inclusive);
  }
}

TEST(InvoiceTotals, RefuseRatesThatNoCategoryHas) {
  struct Refused {
    VatCategory category;
    const char* rate;
    const char* message;
  };
  // Each row breaks one rule, and the exact message shows which check refused it. NaN is paired
  // with the standard category, where a rate is allowed, so the refusal is about the value itself.
  const Refused rows[] = {
      {VatCategory::standard, "-21", "PVN likme nevar būt negatīva."},
      {VatCategory::reverse_charge, "21", "PVN likme ir tikai rindām ar standarta PVN."},
      {VatCategory::exempt, "5", "PVN likme ir tikai rindām ar standarta PVN."},
      {VatCategory::standard, "NaN", "Rēķina rindas vērtībai jābūt skaitlim."},
  };
  for (const Refused& row : rows) {
    SCOPED_TRACE(row.rate);
    std::vector<InvoiceLine> lines{InvoiceLine{number("1"), number("10"), row.category, number(row.rate), {}}};
    // ADD_FAILURE records the failure without throwing, so the remaining rows still run. An
    // exception that is not an Error is not caught here and fails the test.
    try {
      total_invoice(lines);
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), row.message);
    }
  }
}

// All four combinations are listed: both flags must be true for the reverse charge, and either one
// false gives the standard category.
TEST(InvoiceTotals, ConstructionWorkIsReverseChargedOnlyForAVatPayer) {
  EXPECT_EQ(construction_line_category(true, true), VatCategory::reverse_charge);
  EXPECT_EQ(construction_line_category(true, false), VatCategory::standard);
  EXPECT_EQ(construction_line_category(false, true), VatCategory::standard);
  EXPECT_EQ(construction_line_category(false, false), VatCategory::standard);
}

}  // namespace
}  // namespace korvo::core
