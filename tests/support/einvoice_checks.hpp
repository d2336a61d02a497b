// The official checks of an e-invoice, run on files the tests write: the
// UBL 2.1 schema (xmllint), the EN 16931 rules (Saxon-HE running the
// Schematron compiled to XSLT by SchXslt, from third_party/einvoice), and
// the Peppol BIS Billing 3.0 rules where their folder is on this machine
// (peppol_rules_folder). Slow (a Java start per step): check many documents
// in one call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvo::testing {

// The folder of PEPPOL-EN16931-UBL.sch: $KORVO_PEPPOL_RULES, else
// ../shared/einvoice/peppol-check-only beside the source tree; nullopt when
// neither holds the file.
std::optional<std::filesystem::path> peppol_rules_folder();

// Every refusal of the documents in `folder` (*.xml): "<file>: schema:
// <xmllint's words>" and "<file>: <rule id> <its text>" for each failed
// assertion flagged fatal. Empty: all pass. A tool that fails to run is a
// refusal too.
// `with_peppol` false leaves the Peppol rules out (for documents that are
// not for Peppol).
std::vector<std::string> einvoice_refusals(const std::filesystem::path& folder, bool with_peppol = true);

}  // namespace korvo::testing
