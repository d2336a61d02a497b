/*
 * Builds the text of a SEPA credit transfer QR code from a payee name, an IBAN, an amount and a
 * remittance text. The fields are checked in that order and the first failure throws its own
 * message, so the order decides which error a user sees. The account check can also be called
 * alone and returns the compact upper-case IBAN that goes into the payload.
 */
#include "common_core/core/payment_qr.hpp"

#include <cctype>

#include "common_core/core/error.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"

namespace korvo::core {
namespace {

constexpr std::size_t MAX_PAYLOAD_BYTES = 331;
constexpr std::size_t MAX_NAME = 70;
constexpr std::size_t MAX_REMITTANCE = 140;

bool is_ascii_alnum(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; }

// ISO 13616: the first four characters moved to the end, letters as 10..35,
// the whole number modulo 97 is 1.
bool check_digits_hold(const std::string& iban) {
  // The caller must have checked the shape first: substr(4) throws on a text shorter than four
  // characters, and a lower-case letter would get a wrong value.
  std::string moved = iban.substr(4) + iban.substr(0, 4);
  int remainder = 0;
  for (char ch : moved) {
    int value = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : ch - 'A' + 10;
    // A letter stands for two decimal digits, hence the factor 100: remainder 5 and 'A' (10) give
    // 510 % 97 = 25. Reducing at every character keeps the int small for any length.
    remainder = (remainder * (value >= 10 ? 100 : 10) + value) % 97;
  }
  return remainder == 1;
}

// Payload fields are told apart by their line alone, so a break inside one would shift all that
// follow.
bool holds_line_break(std::string_view text) {
  return text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos;
}

}  // namespace

std::string checked_iban(std::string_view written) {
  std::string iban;
  for (char ch : written) {
    if (ch == ' ') continue;
    iban += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  bool shaped = iban.size() >= 15 && iban.size() <= 34 && std::isalpha(static_cast<unsigned char>(iban[0])) &&
                std::isalpha(static_cast<unsigned char>(iban[1])) &&
                std::isdigit(static_cast<unsigned char>(iban[2])) && std::isdigit(static_cast<unsigned char>(iban[3]));
  for (char ch : iban) shaped = shaped && is_ascii_alnum(ch);
  if (!shaped)
    throw invalid_input(
        "IBAN jāraksta kā valsts kods, divi kontrolcipari un konta numurs, piemēram, LV80BANK0000435195001.");
  if (iban.starts_with("LV") && iban.size() != 21) throw invalid_input("Latvijas IBAN ir 21 zīme.");
  if (!check_digits_hold(iban)) throw invalid_input("IBAN kontrolcipari nesakrīt: pārbaudi konta numuru.");
  return iban;
}

std::string credit_transfer_payload(const CreditTransfer& transfer) {
  std::string name = text::strip(transfer.payee_name);
  if (name.empty()) throw invalid_input("Maksājuma QR kodam vajag saņēmēja nosaukumu.");
  if (text::code_points(name) > MAX_NAME || holds_line_break(name)) {
    throw invalid_input("Saņēmēja nosaukums maksājuma QR kodā var būt vienā rindā, līdz 70 zīmēm.");
  }
  std::string iban = checked_iban(transfer.iban);
  static const Decimal SMALLEST = Decimal::parse("0.01").value();
  static const Decimal LARGEST = Decimal::parse("999999999.99").value();
  // The range tests come before money_round, which throws ArithmeticError for huge magnitudes. An
  // amount of 12.345 rounds to 12.35, differs and is refused.
  if (!transfer.amount.is_finite() || transfer.amount < SMALLEST || transfer.amount > LARGEST ||
      money_round(transfer.amount) != transfer.amount) {
    throw invalid_input(
        "Maksājuma QR koda summai jābūt no 0.01 līdz 999999999.99 eiro, ar ne vairāk kā diviem decimāliem.");
  }
  std::string remittance = text::strip(transfer.remittance);
  if (text::code_points(remittance) > MAX_REMITTANCE || holds_line_break(remittance)) {
    throw invalid_input("Maksājuma mērķis QR kodā var būt vienā rindā, līdz 140 zīmēm.");
  }
  // Service tag, version, UTF-8, SEPA credit transfer, no BIC (version 002
  // needs none inside the EEA), then the payee, the amount, no purpose code
  // and no structured reference; nothing follows the last filled line.
  std::string payload = "BCD\n002\n1\nSCT\n\n" + name + "\n" + iban + "\nEUR" +
                        money_round(transfer.amount).to_sci_string() + "\n\n\n" + remittance;
  while (payload.back() == '\n') payload.pop_back();
  // Bytes, not code points: 70 and 140 two-byte letters pass their own limits but take 420 bytes.
  if (payload.size() > MAX_PAYLOAD_BYTES) {
    throw invalid_input("Maksājuma QR koda teksts ir garāks par 331 baitu: saīsini saņēmēja nosaukumu vai mērķi.");
  }
  return payload;
}

}  // namespace korvo::core
