// The rules of a party's details side by side: IBAN check digits (the
// expected answers worked out with Python's integers), e-mail, phone, VAT
// payer number, personal code and its mask, bounded texts, and the search
// keys of the customer register.
#include "korvo/server/document_rules/party_fields.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "korvo/server/api/customers/customer_search.hpp"
#include "korvo/server/document_rules/iban.hpp"

namespace korvo::api {
namespace {

using json::Json;
namespace party = rules::party;

// What a reader gives: the stored text, or the message it refuses with.
template <class Reader>
std::string outcome(Reader read, std::string_view input) {
  // Only Error is turned into text; any other exception escapes and fails the test. The "! "
  // prefix keeps a refusal from being taken for a value that was read, so both kinds of result fit
  // in one expected string.
  try {
    return read(input);
  } catch (const Error& error) {
    return std::string("! ") + error.what();
  }
}

struct Case {
  std::string input;
  std::string expected;  // "! <message>" for a refusal
};

// The trace names the input of a failing row, and because EXPECT_EQ does not stop the test, the
// later rows still run. The reader is a plain function pointer, so it has to take a string_view
// and return a string.
void check_cases(const std::vector<Case>& cases, std::string (*read)(std::string_view)) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(read, c.input), c.expected);
  }
}

// The two messages show the order of the checks: the shape is judged first, and only a text that
// passes has its check digits computed. "LV80" therefore gets this message, not the one about the
// digits.
constexpr const char* IBAN_FORM = "! IBAN nav pareizā formā.";
constexpr const char* IBAN_DIGITS = "! IBAN kontrolcipari nav pareizi.";

// Spaces are dropped and letters raised before the check, and a blank input gives an empty text,
// not a refusal. The check is the standard remainder by 97: move the first four characters to the
// end, write A as 10 up to Z as 35, and the number must leave 1. LV80BANK0000435195001 leaves 1;
// ending it in 2 leaves 28, and LV08 in place of LV80 leaves 26. The row of 20 characters fails on
// its digits, so the form check does not hold LV to 21.
TEST(PartyFields, IbanCheckDigits) {
  check_cases(
      {
          {"LV80BANK0000435195001", "LV80BANK0000435195001"},
          {" lv80 bank 0000 4351 9500 1 ", "LV80BANK0000435195001"},
          {"GB82WEST12345698765432", "GB82WEST12345698765432"},
          {"DE89370400440532013000", "DE89370400440532013000"},
          {"FR1420041010050500013M02606", "FR1420041010050500013M02606"},
          {"NO9386011117947", "NO9386011117947"},
          {"EE382200221020145685", "EE382200221020145685"},
          {"", ""},
          {"   ", ""},
          {"LV80BANK0000435195002", IBAN_DIGITS},   // one digit changed
          {"LV08BANK0000435195001", IBAN_DIGITS},   // check digits swapped
          {"GB82WEST12345698765423", IBAN_DIGITS},  // two digits swapped
          {"LV80BANK000043519500", IBAN_DIGITS},    // one character short, still of IBAN form
          {"LV80", IBAN_FORM},
          {"8080BANK0000435195001", IBAN_FORM},
          {"LVX0BANK0000435195001", IBAN_FORM},
          {"LV80BANK-0000435195001", IBAN_FORM},
          {"LV80BANK000043519500112345678901234", IBAN_FORM},  // 35 characters
          {"LV80BĀNK0000435195001", IBAN_FORM},
      },
      party::checked_iban);
}

TEST(PartyFields, ContactDetails) {
  // The rows ask for one @ with text before it, and a dot in the domain that is neither its first
  // nor its last character. Outer spaces are trimmed but an inner one is refused, and letters
  // outside ASCII are kept as typed.
  constexpr const char* BAD_EMAIL = "! E-pasta adrese nav pareiza.";
  check_cases(
      {
          {" birojs@firma.lv ", "birojs@firma.lv"},
          {"jānis.bērziņš@pasts.lv", "jānis.bērziņš@pasts.lv"},
          {"", ""},
          {"birojs", BAD_EMAIL},
          {"@firma.lv", BAD_EMAIL},
          {"birojs@firma", BAD_EMAIL},
          {"birojs@.lv", BAD_EMAIL},
          {"birojs@firma.", BAD_EMAIL},
          {"a@b@firma.lv", BAD_EMAIL},
          {"biroj s@firma.lv", BAD_EMAIL},
      },
      party::email_address);

  // Inner spaces, brackets and hyphens are stored as typed; only the outer spaces go. A plus is
  // refused once digits stand before it.
  constexpr const char* BAD_PHONE = "! Tālruņa numurs nav pareizs.";
  check_cases(
      {
          {" +371 20 000 000 ", "+371 20 000 000"},
          {"(371) 6700-0000", "(371) 6700-0000"},
          {"", ""},
          {"12", BAD_PHONE},
          {"+371 2000 abc", BAD_PHONE},
          {"371+2000000", BAD_PHONE},
          {"123456789012345678901", BAD_PHONE},  // 21 digits
      },
      party::phone_number);

  // Unlike a phone number, this one is stored in a single form: spaces are removed and letters
  // raised. A hyphen is refused, not dropped, and the two-letter prefix is required.
  constexpr const char* BAD_VAT = "! PVN maksātāja numurs nav pareizs.";
  check_cases(
      {
          {"lv 4000 3123 456", "LV40003123456"},
          {"EE100931558", "EE100931558"},
          {"", ""},
          {"40003123456", BAD_VAT},
          {"LV4", BAD_VAT},
          {"LV40003-123456", BAD_VAT},
          {"LV4000312345678901", BAD_VAT},
      },
      party::vat_number);
}

TEST(PartyFields, PersonalCodeAndItsMask) {
  // All accepted spellings become six digits, a hyphen and five digits. Eleven digits are not
  // enough if the hyphen is misplaced, as in 0101901-2345. The first six are not checked as a
  // date: 321234-56789 passes with day 32.
  constexpr const char* BAD_CODE = "! Personas kodam jābūt 11 cipariem (XXXXXX-XXXXX).";
  check_cases(
      {
          {"010190-12345", "010190-12345"},
          {" 01019012345 ", "010190-12345"},
          {"010190 12345", "010190-12345"},
          {"321234-56789", "321234-56789"},
          {"", ""},
          {"010190-1234", BAD_CODE},
          {"0101901-2345", BAD_CODE},
          {"010190-1234a", BAD_CODE},
          {"******-***45", BAD_CODE},  // a masked code sent back
      },
      party::personal_code);

  // Nine of the eleven digits become asterisks, while the hyphen and the last two digits stay.
  EXPECT_EQ(party::masked_personal_code("010190-12345"), "******-***45");
  EXPECT_EQ(party::masked_personal_code(""), "");
  EXPECT_EQ(party::masked_personal_code("7"), "7") << "a stored text of another form keeps its last two digits";
}

TEST(PartyFields, BoundedText) {
  // The limit applies after trimming: Ēriks is 5 code points but 6 bytes in UTF-8, and 8 bytes
  // with its outer spaces.
  EXPECT_EQ(party::bounded_text(Json(" Ēriks "), "name", 5), "Ēriks") << "code points, not bytes";
  // An accepted value returns an empty string, which equals none of the expected messages, so a
  // missing refusal fails the comparison.
  auto refusal = [](const Json& value) {
    try {
      party::bounded_text(value, "name", 5);
      return std::string();
    } catch (const Error& error) {
      return std::string(error.what());
    }
  };
  EXPECT_EQ(refusal(Json("Ērikss")), "Lauks \"name\" nedrīkst pārsniegt 5 rakstzīmes.");
  // Null is refused like a number or an array; it is not read as an empty text.
  for (const Json& value : {Json(nullptr), Json(5), Json::array()}) {
    EXPECT_EQ(refusal(value), "Laukā \"name\" jābūt tekstam.") << json::dump_api(value);
  }
}

TEST(CustomerSearch, KeysIgnoreCaseAndLatvianMarks) {
  // Outer spaces go and inner runs shrink to one, so spacing in the query or the stored name does
  // not affect a match.
  EXPECT_EQ(search_key("  Bērziņš   UN Dēli "), "berzins un deli");
  EXPECT_EQ(search_key("ĀČĒĢĪĶĻŅŠŪŽ āčēģīķļņšūž"), "acegiklnsuz acegiklnsuz");
  EXPECT_EQ(number_key("400-0312 3456"), "40003123456");

  // The flags say which field the query should find. A name matches from a later word too, a
  // registration number matches on its leading digits, and a personal code matches only when
  // whole: ten of its eleven digits find nothing.
  struct Match {
    std::string q;
    bool name;
    bool reg_number;
    bool personal_code;
  };
  // Against "SIA Bērziņš", "40003123456" and "010190-12345".
  const std::vector<Match> cases = {
      {"berzins", true, false, false},      {"BĒRZ", true, false, false},        {"sia b", true, false, false},
      {"40003", false, true, false},        {"4000 312-3", false, true, false},  {"01019012345", false, false, true},
      {"0190-12", false, false, false},     {"ozols", false, false, false},      {"sia  bērziņš", true, false, false},
      {"010190 12345", false, false, true}, {"0101901234", false, false, false},
  };
  // Each call fills one field and leaves the others empty, so a true result can come from that
  // field alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    CustomerQuery query(c.q);
    EXPECT_EQ(query.matches("SIA Bērziņš", "", ""), c.name);
    EXPECT_EQ(query.matches("", "40003123456", ""), c.reg_number);
    EXPECT_EQ(query.matches("", "", "010190-12345"), c.personal_code);
  }
  // A blank query filters nothing: it matches even a customer whose three fields are all empty.
  EXPECT_TRUE(CustomerQuery(" ").empty());
  EXPECT_TRUE(CustomerQuery(" ").matches("", "", ""));
}

}  // namespace
}  // namespace korvo::api
