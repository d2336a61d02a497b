/*
 * Checks one transfer and turns it into the text a payment QR holds. credit_transfer_payload trims
 * and bounds the fields one by one, refusing with the first message that applies, then joins them
 * by line feeds in the fixed order the format demands. A reader tells the fields apart by line
 * number alone, so empty fields in the middle keep their line. Nothing is shared between calls but
 * two amount limits, parsed once.
 */
#include "korvo/server/document_rules/payment_qr.hpp"

#include "common_core/core/error.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/document_rules/iban.hpp"

namespace korvo::rules {
namespace {

constexpr std::size_t MAX_PAYLOAD_BYTES = 331;
constexpr std::size_t MAX_NAME = 70;
constexpr std::size_t MAX_REMITTANCE = 140;

// A line break inside a field would push every later field down a line, the IBAN into the amount's
// place for instance.
bool holds_line_break(std::string_view text) {
  return text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos;
}

}  // namespace

std::string credit_transfer_payload(const CreditTransfer& transfer) {
  std::string name = text::strip(transfer.payee_name);
  if (name.empty()) throw invalid_input("Maksājuma QR kodam vajag saņēmēja nosaukumu.");
  if (text::code_points(name) > MAX_NAME || holds_line_break(name)) {
    throw invalid_input("Saņēmēja nosaukums maksājuma QR kodā var būt vienā rindā, līdz 70 zīmēm.");
  }
  std::string iban = party::checked_iban(transfer.iban);
  if (iban.empty()) throw invalid_input("Maksājuma QR kodam vajag firmas IBAN.");
  static const core::Decimal SMALLEST = core::Decimal::parse("0.01").value();
  static const core::Decimal LARGEST = core::Decimal::parse("999999999.99").value();
  // Finiteness comes first, so the comparisons see real numbers only. The rounding test refuses
  // fractions of a cent instead of changing the sum: 12.345 differs from its rounded value and is
  // turned away.
  if (!transfer.amount.is_finite() || transfer.amount < SMALLEST || transfer.amount > LARGEST ||
      core::money_round(transfer.amount) != transfer.amount) {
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
                        core::money_round(transfer.amount).to_sci_string() + "\n\n\n" + remittance;
  while (payload.back() == '\n') payload.pop_back();
  // The limits above count characters, this one bytes: 70 and 140 two-byte letters pass them and
  // already make 420 bytes.
  if (payload.size() > MAX_PAYLOAD_BYTES) {
    throw invalid_input("Maksājuma QR koda teksts ir garāks par 331 baitu: saīsini saņēmēja nosaukumu vai mērķi.");
  }
  return payload;
}

}  // namespace korvo::rules
