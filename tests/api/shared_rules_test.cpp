// The rules the page and the service both check, run on the service's side
// from the one table of cases that tests/page/shared-rules.test.mjs runs on
// the page's side (tests/shared-rules/cases.json): the amount reader `dec`,
// the storing rule and the settings rule for what the page sends, the
// address length of a work record, the IBAN of the firm's details.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common_core/core/error.hpp"
#include "common_core/core/json.hpp"
#include "common_core/core/number_readers.hpp"
#include "korvo/server/document_rules/iban.hpp"
#include "tests/support/test_service.hpp"

namespace {

using korvo::json::Json;

const Json& cases() {
  static const Json table =
      korvo::json::parse(korvo::testing::read_file(KORVO_SOURCE_DIR "/tests/shared-rules/cases.json"));
  return table;
}

// What `dec` reads from `text` (to-scientific-string form), or nullopt when it refuses it.
std::optional<std::string> dec_reading(const std::string& text) {
  try {
    return korvo::core::dec(Json(text)).to_sci_string();
  } catch (const korvo::Error&) {
    return std::nullopt;
  }
}

std::optional<std::string> optional_text(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

TEST(SharedRules, TheServiceReadsWhatThePageSendsAndRefusesWhatItTranslates) {
  ASSERT_FALSE(cases()["numbers"].empty());
  for (const Json& c : cases()["numbers"]) {
    const auto typed = c["typed"].get<std::string>();
    SCOPED_TRACE("typed " + korvo::json::dump_compact(c["typed"]));
    EXPECT_EQ(dec_reading(typed), optional_text(c["reads_as_typed"]));
    if (c["sends"].is_null()) continue;
    const auto sent = c["sends"].get<std::string>();
    ASSERT_EQ(dec_reading(sent), c["reads"].get<std::string>());
    // A work record stores the number it computes with; a setting keeps it as read.
    EXPECT_EQ(korvo::core::stored_number(Json(sent), "Daudzums"), korvo::core::dec(Json(sent)).to_double());
    EXPECT_EQ(korvo::core::setting_text(Json(sent)), c["reads"].get<std::string>());
  }
}

TEST(SharedRules, AWorkRecordTakesTheAddressesThePageAccepts) {
  korvo::testing::TestService service;
  ASSERT_FALSE(cases()["addresses"].empty());
  for (const Json& c : cases()["addresses"]) {
    const Json& parts = c["address"];
    std::string address = parts["lead"].get<std::string>();
    for (int i = 0; i < parts["times"].get<int>(); ++i) address += parts["repeat"].get<std::string>();
    address += parts["tail"].get<std::string>();
    SCOPED_TRACE("address " + korvo::json::dump_compact(Json(address)));
    auto answer = service.post("/api/works", korvo::testing::work_request(address));
    if (c["accepted"].get<bool>()) {
      EXPECT_EQ(answer.status, 201) << answer.body;
    } else {
      EXPECT_EQ(answer.status, 400);
      EXPECT_EQ(answer.json(), (Json{{"error", "Adrese nedrīkst pārsniegt 80 rakstzīmes."}}));
    }
  }
}

TEST(SharedRules, TheServiceJudgesAnIbanAsThePageDoes) {
  ASSERT_FALSE(cases()["ibans"].empty());
  for (const Json& c : cases()["ibans"]) {
    const auto typed = c["typed"].get<std::string>();
    const auto verdict = c["verdict"].get<std::string>();
    SCOPED_TRACE("IBAN " + korvo::json::dump_compact(c["typed"]));
    try {
      std::string stored = korvo::rules::party::checked_iban(typed);
      ASSERT_EQ(verdict, "ok");
      EXPECT_EQ(stored, c["stored"].get<std::string>());
    } catch (const korvo::Error& error) {
      const std::string message = error.what();
      const std::string refused = message == "IBAN nav pareizā formā."           ? "form"
                                  : message == "IBAN kontrolcipari nav pareizi." ? "check_digits"
                                                                                 : message;
      EXPECT_EQ(refused, verdict);
    }
  }
}

}  // namespace
