// The two KV1 readers side by side: for every record the plain reader takes,
// its decoded record must be exactly the general reader's (member order,
// integers against floats, -0.0, every amount), and it must leave every other
// text and every failure to the general reader.
#include "common_core/core/kv1_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common_core/core/base64.hpp"
#include "common_core/core/error.hpp"
#include "common_core/core/kv1.hpp"

namespace korvo::core {
namespace {

using json::Json;

// Sends one record text through the plain reader and through json::parse with the general reader,
// and compares the decoded records as compact JSON. Both get this same source text, so that member
// cannot make them differ. The table test states for each row whether the plain reader has to take
// it; the random test derives that from the general reader's outcome, then repeats the comparison
// through encode_kv1 and decode_kv1.
constexpr std::string_view kSource = "KV1:source";

// The general reader's result as compact JSON (which tells 1 from 1.0 and
// -0.0 from 0.0), or its failure.
std::string general_outcome(const std::string& text) {
  try {
    return json::dump_compact(kv1::read_record(json::parse(text), kSource));
  } catch (const Error& error) {
    // The prefix cannot begin a JSON text, so a failure never equals a decoded record, and the
    // random test can recognise it by its start.
    return std::string("failure: ") + error.what();
  }
}

std::optional<std::string> plain_outcome(const std::string& text) {
  std::optional<Json> decoded = kv1::read_plain_record(text, kSource);
  // An empty result says that the plain reader left the text, not that the record is bad: several
  // rows below are left by it although they hold ordinary records in another form.
  if (!decoded) return std::nullopt;
  return json::dump_compact(*decoded);
}

// The text the writer makes of eight elements (compact JSON).
std::string record_text(const Json& id, const Json& revision, const Json& date, const Json& address,
                        const Json& workers, const Json& items, const Json& expenses, const Json& params) {
  // The elements have no names, so their order here is the format. The compact style matters too:
  // with white space between the tokens the plain reader would leave the record.
  return json::dump_compact(Json::array({id, revision, date, address, workers, items, expenses, params}));
}

// Numbers pass through the JSON reader and writer on this way, so their spelling is not kept;
// raw_with_items is for rows where it counts.
Json j(const char* text) { return json::parse(text); }

// A written record with some elements replaced; `items` etc. as JSON text.
std::string record_with(const char* items, const char* expenses = R"([["Materiāli",10.005]])",
                        const char* params = "[1.2,1.0,15.0,6.0,21.0]") {
  return record_text("KV-7F3A2C-2024-00012", 3, "2024-03-05", "Rīga, Brīvības iela 1", j(R"(["Jānis Bērziņš"])"),
                     j(items), j(expenses), j(params));
}

// A record around items given as raw JSON text, for numbers the JSON
// reader would not give back as written.
std::string raw_with_items(const char* items, const char* expenses = "[]", const char* params = "[1,1,0,6,21]") {
  // The items go in character for character. Through j, 2.50 would be written back as 2.5 and
  // 10.000 as 10.0, and the row would no longer test trailing zeros.
  return std::string(R"(["KV-A-2024-1",1,"2024-03-05","R",["J"],)") + items + "," + expenses + "," + params + "]";
}

// "takes" demands a decoded record and "leaves" demands none. "either" allows both, for floats at
// the bottom of a double's range, but a record that is given must still match the general one.
enum class Plain { takes, leaves, either };

struct Row {
  const char* name;
  std::string text;
  Plain plain;
};

TEST(Kv1Readers, AgreeOnATableOfRecords) {
  // Kept apart because two rows below reuse it with white space added, which alone is enough to
  // make the plain reader leave it.
  const std::string base = record_with(R"([["EL.1",2.5,12.34,1]])");
  // Integers have to stay integers on both ways: 9007199254740993 is 2^53 + 1, which a double
  // would turn into 9007199254740992. The limit for the plain reader is the signed 64-bit range:
  // it takes 9223372036854775807 but leaves 12345678901234567890, which would fit only unsigned.
  const std::vector<Row> rows = {
      {"written record", base, Plain::takes},
      {"integers everywhere", record_with(R"([["A",2,10,0]])", "[]", "[1,1,0,6,21]"), Plain::takes},
      {"several items, no expenses", record_with(R"([["A",1.5,10.0,0],["B",2.0,7.25,1],["C",0.333,3.0,1]])", "[]"),
       Plain::takes},
      {"white space to trim and collapse",
       record_text(" KV-7F3A2C-2024-00012 ", 3, " 05.03.2024 ", "  Rīga,  Brīvības\u00a0 iela 1 ",
                   j(R"(["  Jānis   Bērziņš ", "Anna", "Anna"])"), j(R"([[" EL.1 ",2.5,12.34,1]])"),
                   j(R"([[" Materiāli ",10.005],["",1.0]])"), j("[1.2,1.0,15.0,6.0,21.0]")),
       Plain::takes},
      {"exponents and negative zero",
       record_with(R"([["A",1e-05,1.5e+16,1]])", R"([["x",-0.0]])", "[0.0,-0.0,15.0,1e-05,21.0]"), Plain::takes},
      {"upper-case exponent, integer minus zero", record_with(R"([["A",1E+2,-0,1]])", "[]", "[-0,2,1E2,6,21]"),
       Plain::takes},
      {"flags other than 1 and 0", record_with(R"([["A",1.0,10.0,2],["B",1.0,10.0,0.0],["C",1.0,10.0,-0.5]])"),
       Plain::takes},
      {"negative amounts", record_with(R"([["A",-2.5,3.0,0]])", R"([["x",-10]])", "[1.5,2.0,-15.0,6.0,21.0]"),
       Plain::takes},
      {"integers beyond a double's precision",
       record_with(R"([["A",9007199254740993,1,0]])", "[]", "[1,1,-9223372036854775808,9223372036854775807,21]"),
       Plain::takes},
      // 9.904999999999999 has 16 digits: its double reads back as 9.905.
      {"trailing zeros, leading zeros, 15 and 16 digits",
       raw_with_items(R"([["A",2.50,10.000,1],["B",0.00000000000000000012,123456789012.345,0],)"
                      R"(["C",1234567890123.456,0.1000000000000000055511151231257827,1],["D",9.904999999999999,1,0],)"
                      R"(["E",9.90499999999999,1,0]])",
                      R"([["x",0.000000000000000000001],["y",-0.000],["z",85.61499999999999]])",
                      "[1.50,1.0,15.00,6.0,21.0]"),
       Plain::takes},
      {"more digits than a double holds", record_with(R"([["A",0.12345678901234567890123,2.675,0]])"), Plain::takes},
      {"largest revision",
       record_text("KV-A-B-2024-1", 9223372036854775807, "2024-02-29", "R", j(R"(["J"])"), j(R"([["A",1,1,0]])"),
                   j("[]"), j("[1,1,0,6,21]")),
       Plain::takes},
      {"text with escapes",
       record_text("KV-A-2024-1", 1, "2024-03-05", "Rīga \"Centrs\"\n", j(R"(["J\tK"])"), j(R"([["A\\B",1,1,0]])"),
                   j("[]"), j("[1,1,0,6,21]")),
       Plain::leaves},
      {"white space between tokens", json::dump_api(j(base.c_str())), Plain::leaves},
      {"white space after the record", base + "\n", Plain::leaves},
      {"item as an object", record_with(R"([{"code":"A","quantity":1,"unit_price":2}])"), Plain::leaves},
      {"amount as text", record_with(R"([["A","2,5",12.34,1]])", R"([["x","1 €"]])"), Plain::leaves},
      {"flag as boolean", record_with(R"([["A",1,12.34,true]])"), Plain::leaves},
      {"null parameter", record_with(R"([["A",1,12.34,1]])", "[]", "[null,1,0,6,21]"), Plain::leaves},
      {"revision as text",
       record_text("KV-A-2024-1", " 1_0 ", "2024-03-05", "R", j(R"(["J"])"), j(R"([["A",1,1,0]])"), j("[]"),
                   j("[1,1,0,6,21]")),
       Plain::leaves},
      {"revision as float",
       record_text("KV-A-2024-1", 2.9, "2024-03-05", "R", j(R"(["J"])"), j(R"([["A",1,1,0]])"), j("[]"),
                   j("[1,1,0,6,21]")),
       Plain::leaves},
      {"unsigned 64-bit integer", raw_with_items(R"([["A",12345678901234567890,1,0]])"), Plain::leaves},
      {"integer beyond 64 bits", raw_with_items(R"([["A",123456789012345678901234,1,0]])"), Plain::leaves},
      {"underflowing float", raw_with_items(R"([["A",1e-400,1,0]])"), Plain::either},
      {"subnormal float", raw_with_items(R"([["A",5e-324,1,0]])"), Plain::either},
      // Failures: the plain reader leaves each to the general one.
      {"overflowing float", raw_with_items(R"([["A",1e400,1,0]])"), Plain::leaves},
      {"leading zero", R"(["KV-A-2024-1",1,"2024-03-05","R",["J"],[["A",01,1,0]],[],[1,1,0,6,21]])", Plain::leaves},
      {"fraction without digits", R"(["KV-A-2024-1",1,"2024-03-05","R",["J"],[["A",1.,1,0]],[],[1,1,0,6,21]])",
       Plain::leaves},
      {"bare minus", R"(["KV-A-2024-1",1,"2024-03-05","R",["J"],[["A",-,1,0]],[],[1,1,0,6,21]])", Plain::leaves},
      {"seven elements", R"(["KV-A-2024-1",1,"2024-03-05","R",["J"],[["A",1,1,0]],[]])", Plain::leaves},
      {"nine elements", R"(["KV-A-2024-1",1,"2024-03-05","R",["J"],[["A",1,1,0]],[],[1,1,0,6,21],1])", Plain::leaves},
      {"bad document ID", R"(["KV-A-24-1",1,"2024-03-05","R",["J"],[["A",1,1,0]],[],[1,1,0,6,21]])", Plain::leaves},
      {"revision 0", R"(["KV-A-2024-1",0,"2024-03-05","R",["J"],[["A",1,1,0]],[],[1,1,0,6,21]])", Plain::leaves},
      {"no real date", R"(["KV-A-2024-1",1,"2024-02-30","R",["J"],[["A",1,1,0]],[],[1,1,0,6,21]])", Plain::leaves},
      {"blank address", R"(["KV-A-2024-1",1,"2024-03-05","  ",["J"],[["A",1,1,0]],[],[1,1,0,6,21]])", Plain::leaves},
      {"no workers", R"(["KV-A-2024-1",1,"2024-03-05","R",[],[["A",1,1,0]],[],[1,1,0,6,21]])", Plain::leaves},
      {"blank worker", R"(["KV-A-2024-1",1,"2024-03-05","R",["J"," "],[["A",1,1,0]],[],[1,1,0,6,21]])", Plain::leaves},
      {"no items", R"(["KV-A-2024-1",1,"2024-03-05","R",["J"],[],[],[1,1,0,6,21]])", Plain::leaves},
      {"item of three", R"(["KV-A-2024-1",1,"2024-03-05","R",["J"],[["A",1,1]],[],[1,1,0,6,21]])", Plain::leaves},
      {"blank code", R"(["KV-A-2024-1",1,"2024-03-05","R",["J"],[["A",1,1,0],[" ",1,1,0]],[],[1,1,0,6,21]])",
       Plain::leaves},
      {"expense of three", R"(["KV-A-2024-1",1,"2024-03-05","R",["J"],[["A",1,1,0]],[["x",1,2]],[1,1,0,6,21]])",
       Plain::leaves},
      {"four parameters", R"(["KV-A-2024-1",1,"2024-03-05","R",["J"],[["A",1,1,0]],[],[1,1,0,6]])", Plain::leaves},
      {"amount beyond the context", R"(["KV-A-2024-1",1,"2024-03-05","R",["J"],[["A",1e300,1e300,0]],[],[1,1,0,6,21]])",
       Plain::leaves},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Worked out before the checks, so that the message for a record wrongly left can show what
    // the general reader made of it.
    std::string general = general_outcome(row.text);
    std::optional<std::string> plain = plain_outcome(row.text);
    if (row.plain == Plain::takes) {
      ASSERT_TRUE(plain.has_value()) << "the plain reader left it; general: " << general;
    }
    if (row.plain == Plain::leaves) {
      // The message reads *plain only when the check fails, which is when there is a value.
      EXPECT_FALSE(plain.has_value()) << *plain;
    }
    // Applies whatever the row's kind. If the general reader failed, its text starts with
    // "failure: " and no decoded record can match it.
    if (plain) {
      EXPECT_EQ(*plain, general);
    }
  }
}

// Written records of random values, as the QR route hands them over (floats
// for the amounts, 1 or 0 for the flag), through the public writer and reader.
TEST(Kv1Readers, AgreeOnRandomWrittenRecords) {
  // A fixed seed makes a failing run repeatable with the same build.
  std::mt19937_64 random(20240305);
  // Gives 0 to n - 1, so n must not be zero.
  auto pick = [&](std::uint64_t n) { return random() % n; };
  // Cents as users type them, short decimals, and doubles of any digits.
  auto amount = [&]() -> Json {
    switch (pick(4)) {
      case 0:
        // Gives cents from -1000.00 to 18999.99. The cast to a signed type comes before the
        // subtraction, as an unsigned draw below 100000 would wrap round to a huge number.
        return static_cast<double>(static_cast<std::int64_t>(pick(2000000)) - 100000) / 100.0;
      case 1:
        // Eighths from 0 to 124.875 are exact in binary, so values such as 0.125 lie exactly
        // halfway between two cents and test the rounding of ties.
        return static_cast<double>(pick(1000)) / 8.0;
      case 2:
        // Up to 53 random bits scaled by 2^-70 to 2^-11: anything from tiny fractions to just
        // under 2^42, mostly with long decimal forms.
        return std::ldexp(static_cast<double>(pick(1ULL << 53)), static_cast<int>(pick(60)) - 70);
      default:
        // An integer and not a float, so both JSON number types turn up in the amounts.
        return static_cast<std::int64_t>(pick(1000));
    }
  };
  const char* const codes[] = {"EL.1", " SA.2 ", "Ārējais montāža", "x"};
  // The doubled, outer and no-break spaces give both readers something to trim and collapse.
  const char* const names[] = {"Jānis  Bērziņš", " Anna ", "Pēteris\u00a0Ozoliņš"};
  for (int record = 0; record < 300; ++record) {
    Json items = Json::array();
    // n is drawn once in the loop's head; a draw in the condition would change the bound on each
    // turn. The 1 + keeps the list from being empty, which the table lists among the failures.
    // Workers follow the same rule, while expenses may be empty.
    for (std::uint64_t i = 0, n = 1 + pick(25); i < n; ++i) {
      items.push_back(Json::array({codes[pick(4)], amount(), amount(), static_cast<int>(pick(2))}));
    }
    Json expenses = Json::array();
    for (std::uint64_t i = 0, n = pick(4); i < n; ++i) expenses.push_back(Json::array({"Materiāli", amount()}));
    Json workers = Json::array();
    for (std::uint64_t i = 0, n = 1 + pick(3); i < n; ++i) workers.push_back(names[pick(3)]);
    // 0.0 and 1.0 are forced often in the first two places because amount() would seldom give
    // exactly these.
    Json params = Json::array(
        {pick(3) == 0 ? Json(0.0) : amount(), pick(2) == 0 ? Json(1.0) : amount(), amount(), amount(), amount()});
    // Starts at 1, since revision 0 is refused.
    Json revision = static_cast<std::int64_t>(1 + pick(40));
    std::string text = record_text("KV-7F3A2C-2024-00012", revision, "2024-03-05", "Rīga,  Brīvības iela 1", workers,
                                   items, expenses, params);
    SCOPED_TRACE(text);
    std::string general = general_outcome(text);
    std::optional<std::string> plain = plain_outcome(text);
    // Random amounts may make a record that the general reader refuses. Then the plain reader must
    // have left it, and the round trip below is skipped.
    if (general.starts_with("failure: ")) {
      EXPECT_FALSE(plain.has_value());
      continue;
    }
    // The text is compact and has no escapes, so the plain reader has no reason to leave a record
    // that the general reader accepts.
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, general);

    // The public reader takes the same way and reports its own payload.
    std::string payload = encode_kv1("KV-7F3A2C-2024-00012", revision, "2024-03-05", "Rīga,  Brīvības iela 1", workers,
                                     items, expenses, params);
    Json decoded = decode_kv1(payload);
    EXPECT_EQ(decoded["source_payload"], payload);
    // decode_kv1 stores its own payload here, the one member that differs by design. Assigning to
    // an existing member keeps its place, so the member order is still compared.
    decoded["source_payload"] = kSource;
    EXPECT_EQ(json::dump_compact(decoded), general);
  }
}

}  // namespace
}  // namespace korvo::core
