// The field tables of the customer's document.
#include "korvo/server/document_rules/document_fields.hpp"

#include <algorithm>

#include "common_core/core/error.hpp"
#include "korvo/server/document_rules/iban.hpp"
#include "korvo/server/document_rules/logo.hpp"

namespace korvo::rules {

using party::text_by;
using party::text_of_at_most;

// Pairs the keys of a customer and of the firm with the readers that check and normalise their
// values, in the form party::read_fields walks. Each table is a function-local static, built on
// the first call and handed out by const reference. The readers let an empty text through, so a
// mandatory value needs a check of its own, run after the trimming.
const std::vector<party::Field>& customer_fields() {
  static const std::vector<party::Field> fields = {
      {"name", text_of_at_most(200)},
      {"reg_number", text_of_at_most(40)},
      {"personal_code", text_by(party::personal_code)},
      {"address", text_of_at_most(300)},
      {"email", text_by(party::email_address)},
      {"phone", text_by(party::phone_number)},
      {"notes", text_of_at_most(2000)},
  };
  return fields;
}

// Expects the trimmed text: a name of blanks alone would pass here if it had not gone through its
// reader first.
void check_customer_name(std::string_view name) {
  if (name.empty()) throw invalid_input("Klienta nosaukums ir obligāts.", "name");
}

const std::vector<party::Field>& firm_fields() {
  static const std::vector<party::Field> fields = {
      {"firm_name", text_of_at_most(200)},
      {"firm_reg_number", text_of_at_most(40)},
      {"firm_vat_number", text_by(party::vat_number)},
      {"firm_address", text_of_at_most(300)},
      {"firm_bank", text_of_at_most(200)},
      {"firm_iban", text_by(party::checked_iban)},
      {"firm_phone", text_by(party::phone_number)},
      {"firm_email", text_by(party::email_address)},
      {"firm_logo",
       [](const Json& value, const std::string& key) {
         // The logo has its own reader because text_by stops at 400 characters, far too few for an
         // image in Base64. The type test must precede get_ref, which throws the JSON library's
         // own error on a mismatch.
         if (!value.is_string()) throw invalid_input("Laukā \"" + key + "\" jābūt tekstam.");
         return logo::checked_logo(value.get_ref<const std::string&>());
       }},
  };
  return fields;
}

const std::vector<std::string>& signature_roles() {
  static const std::vector<std::string> roles = {"customer", "worker", "firm"};
  return roles;
}

std::string checked_signature_role(std::string_view role) {
  const auto& roles = signature_roles();
  if (std::find(roles.begin(), roles.end(), role) == roles.end()) {
    throw invalid_input("Paraksta lomai jābūt customer, worker vai firm.", "role");
  }
  return std::string(role);
}

std::string checked_signer_name(const Json& value) {
  std::string signer;
  try {
    signer = party::bounded_text(value, "signer_name", 120);
  } catch (const Error& error) {
    // bounded_text puts the key only in its message; the field is attached here.
    throw error.about("signer_name");
  }
  if (signer.empty()) throw invalid_input("Parakstītāja vārds ir obligāts.", "signer_name");
  return signer;
}

}  // namespace korvo::rules
