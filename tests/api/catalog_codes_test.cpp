// Group prefixes, code checks and the next free code of a group, called
// directly (the next code over a prepared database of a test service).
#include "korvo/server/api/catalog/catalog_codes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common_core/core/error.hpp"
#include "korvo/server/store/connection.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::api {
namespace {

using json::Json;

const std::string PREFIX_MESSAGE = "Grupas prefiksā drīkst izmantot A–Z, ciparus, _ un -. Maksimums 12 zīmes.";

// The result of `work`, or the message of the korvo::Error it threw.
template <class Work>
std::string result_or_message(Work&& work) {
  try {
    return work();
  } catch (const Error& error) {
    return std::string("error: ") + error.what();
  }
}

TEST(CatalogCodes, NormalizePrefix) {
  struct Case {
    Json value;
    std::string expected;
  };
  const std::string refused = "error: " + PREFIX_MESSAGE;
  const std::vector<Case> cases = {
      {" san t", "SANT"},
      {"el-1", "EL-1"},
      {"a_b", "A_B"},
      {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
      {"straße", "STRASSE"},  // full upper-case mapping
      {12, "12"},
      {"ABCDEFGHIJKLM", refused},
      {"Ē", refused},
      {"a\tb", refused},  // only blanks are removed
      {"SAN.T", refused},
      {Json(), refused},
      {"", refused},
      {"   ", refused},
      {false, refused},
      {0, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump_api(c.value));
    EXPECT_EQ(result_or_message([&] { return normalize_prefix(c.value); }), c.expected);
  }
}

TEST(CatalogCodes, ValidateCatalogCode) {
  struct Case {
    Json value;
    std::string expected;
  };
  const std::string wrong_prefix = "error: Kataloga kodam jābūt izvēlētās grupas prefiksā SANT.";
  const std::string no_digits = "error: Aiz grupas prefiksa jābūt skaitliskam ieraksta numuram, piem., SANT.1.";
  const std::vector<Case> cases = {
      {"sant. 7", "SANT.7"},
      {" SANT.007 ", "SANT.007"},
      {"", ""},
      {Json(), ""},
      {false, ""},
      {"  ", ""},
      {"SANT-7", wrong_prefix},
      {"SAN.1", wrong_prefix},
      {"SANTA.1", wrong_prefix},
      {"EL.1", wrong_prefix},
      {"SANT.7A", no_digits},
      {"SANT.", no_digits},
      {"SANT.1.2", no_digits},
      {"SANT.-1", no_digits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump_api(c.value));
    EXPECT_EQ(result_or_message([&] { return validate_catalog_code(c.value, "SANT"); }), c.expected);
  }
}

// Codes written straight into the table, as older data or an import may hold them.
class CatalogNextCode : public ::testing::Test {
 protected:
  void SetUp() override {
    store::ClosingConnection db(service_.db_path());
    db.execute(
        "INSERT INTO catalog_groups(id, name, prefix, created_at, updated_at) VALUES"
        "(1, 'Santehnika', 'SANT', 't', 't'), (2, 'Cits', 'CITS', 't', 't')");
    db.commit();
  }

  void add_codes(std::int64_t group_id, const std::vector<std::string>& codes) {
    store::ClosingConnection db(service_.db_path());
    for (const auto& code : codes) {
      db.execute(
          "INSERT INTO catalog(code, group_id, group_name, name, unit, created_at, updated_at) "
          "VALUES(?, ?, 'g', 'n', 'u', 't', 't')",
          {code, group_id});
    }
    db.commit();
  }

  std::string next(std::int64_t group_id) {
    store::ClosingConnection db(service_.db_path());
    return result_or_message([&] { return next_catalog_code(db, group_id); });
  }

  testing::TestService service_;
};

TEST_F(CatalogNextCode, FirstCodeOfAGroupIsOne) { EXPECT_EQ(next(1), "SANT.1"); }

TEST_F(CatalogNextCode, FollowsTheHighestNumberOfTheGroupOnly) {
  add_codes(1, {"SANT.1", "SANT.2", "SANT.10"});
  EXPECT_EQ(next(1), "SANT.11");

  // Other groups' codes and codes of another form leave the number alone;
  // the prefix is matched without regard to case, leading zeros do not count.
  add_codes(2, {"SANT.50"});
  add_codes(1, {"SANT.X99", "OLD.77", "sant.010", "SANT.99A"});
  EXPECT_EQ(next(1), "SANT.11");
  add_codes(1, {"sant.0012"});
  EXPECT_EQ(next(1), "SANT.13");
}

TEST_F(CatalogNextCode, NumbersBeyondSixtyFourBitsStillCount) {
  add_codes(1, {"SANT.99999999999999999999999"});
  EXPECT_EQ(next(1), "SANT.100000000000000000000000");
}

TEST_F(CatalogNextCode, MissingGroupFails) { EXPECT_EQ(next(42), "error: Izvēlētā kataloga grupa nav atrasta."); }

}  // namespace
}  // namespace korvo::api
