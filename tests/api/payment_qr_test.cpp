// The payment QR's payload. The symbol itself is read back by a real reader
// in the QR route's tests.
#include "korvo/server/document_rules/payment_qr.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "common_core/core/error.hpp"

namespace korvo::rules {
namespace {

// Amounts are built from text so that values such as 0.005 and 999999999.99 reach the check
// exactly, without binary rounding.
core::Decimal number(const char* text) { return core::Decimal::parse(text).value(); }

// The pieces, each repeated its number of times, one after another.
std::string text_of(std::initializer_list<std::pair<const char*, int>> pieces) {
  // For example, {"A", 35}, {"Ā", 1}, {"A", 34} gives 70 letters in 71 bytes, which tells a limit
  // on letters from one on bytes.
  std::string out;
  for (const auto& [piece, times] : pieces) {
    for (int i = 0; i < times; ++i) out += piece;
  }
  return out;
}

// Returning "accepted" lets a table row expect success in the same column as a refusal message.
std::string refusal(const auto& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "accepted";
}

TEST(PaymentQr, PayloadHasTheTransfersLinesAndNothingAfterTheLast) {
  CreditTransfer transfer{"  SIA Būvnieks & Ko ", "LV80 BANK 0000 4351 9500 1", number("1234.5"),
                          "RĒĶ-AB12-2027-00001"};
  EXPECT_EQ(credit_transfer_payload(transfer),
            "BCD\n002\n1\nSCT\n\nSIA Būvnieks & Ko\nLV80BANK0000435195001\nEUR1234.50\n\n\nRĒĶ-AB12-2027-00001");
  // Without a remittance the blank lines before it go too, and the payload ends at the amount with
  // no line break.
  transfer.remittance = "";
  EXPECT_EQ(credit_transfer_payload(transfer),
            "BCD\n002\n1\nSCT\n\nSIA Būvnieks & Ko\nLV80BANK0000435195001\nEUR1234.50");
}

TEST(PaymentQr, RefusesWhatABankingAppCouldNotRead) {
  const char* amount_refusal =
      "Maksājuma QR koda summai jābūt no 0.01 līdz 999999999.99 eiro, ar ne vairāk kā diviem decimāliem.";
  struct Row {
    CreditTransfer transfer;
    const char* message;
  };
  const std::string iban = "LV80BANK0000435195001";
  // Each refused row spoils one field and keeps the others valid, so the message can be traced to
  // that field. The accepted rows sit on the limits: 70 letters, 140 characters and the largest
  // amount.
  const Row rows[] = {
      {{"", iban, number("1"), "R-1"}, "Maksājuma QR kodam vajag saņēmēja nosaukumu."},
      {{"SIA Ko", "", number("1"), "R-1"}, "Maksājuma QR kodam vajag firmas IBAN."},
      {{"SIA Ko", "LV81BANK0000435195001", number("1"), "R-1"}, "IBAN kontrolcipari nav pareizi."},
      {{std::string(71, 'A'), iban, number("1"), "R-1"},
       "Saņēmēja nosaukums maksājuma QR kodā var būt vienā rindā, līdz 70 zīmēm."},
      {{text_of({{"A", 35}, {"Ā", 1}, {"A", 34}}), iban, number("1"), ""}, "accepted"},  // 70 letters
      {{"SIA\nKo", iban, number("1"), "R-1"},
       "Saņēmēja nosaukums maksājuma QR kodā var būt vienā rindā, līdz 70 zīmēm."},
      {{"SIA Ko", iban, number("0"), "R-1"}, amount_refusal},
      {{"SIA Ko", iban, number("0.005"), "R-1"}, amount_refusal},
      {{"SIA Ko", iban, number("1000000000"), "R-1"}, amount_refusal},
      {{"SIA Ko", iban, number("999999999.99"), "R-1"}, "accepted"},
      {{"SIA Ko", iban, number("1"), std::string(141, 'x')},
       "Maksājuma mērķis QR kodā var būt vienā rindā, līdz 140 zīmēm."},
      {{text_of({{"Ā", 1}, {"A", 69}}), iban, number("1"), text_of({{"x", 140}})}, "accepted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.transfer.payee_name + " " + row.transfer.iban + " / " + row.transfer.amount.to_sci_string());
    // The payload itself is dropped here; only the refusal or its absence is compared.
    EXPECT_EQ(refusal([&] { credit_transfer_payload(row.transfer); }), row.message);
  }
}

// The name takes 140 bytes and the remittance 280, so these two alone make 420 bytes, over the
// limit before any other line is counted.
TEST(PaymentQr, APayloadOver331BytesIsRefused) {
  // 70 two-byte letters and 140 two-byte letters: within the character
  // bounds, beyond the format's bytes.
  CreditTransfer transfer{text_of({{"Ā", 70}}), "LV80BANK0000435195001", number("10"), text_of({{"Ē", 140}})};
  EXPECT_EQ(refusal([&] { credit_transfer_payload(transfer); }),
            "Maksājuma QR koda teksts ir garāks par 331 baitu: saīsini saņēmēja nosaukumu vai mērķi.");
}

}  // namespace
}  // namespace korvo::rules
