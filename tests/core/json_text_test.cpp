// The JSON module's writer styles and float form, its reader's refusals, and
// the Unicode text helpers.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common_core/core/json.hpp"
#include "common_core/core/text.hpp"

namespace korvo {
namespace {

using json::Json;

TEST(JsonFloats, ShortestRoundTripWithFractionOrExponent) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {21.0, "21.0"},
      {0.1, "0.1"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e15, "1000000000000000.0"},
      {-0.0, "-0.0"},
      {30.85, "30.85"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {5e-324, "5e-324"},
      {1e100, "1e+100"},
      {-2.5e-7, "-2.5e-07"},
      {110.44, "110.44"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(json::format_float(row.value), row.text);
  }
}

// Whole cents take a shorter way to their digits; the text must be the one
// the standard library's shortest fixed form gives (with ".0" on a whole
// value), near zero, at every magnitude up to 10^13 and just beyond.
TEST(JsonFloats, CentsAsTheShortestFixedForm) {
  auto fixed_form = [](double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    return text.find('.') == std::string::npos ? text + ".0" : text;
  };
  std::vector<long long> cents;
  for (long long n = -3000; n <= 3000; ++n) cents.push_back(n);
  std::mt19937_64 random(42);
  for (long long limit = 10'000; limit <= 10'000'000'000'000'000; limit *= 10) {
    for (int i = 0; i < 300; ++i) {
      auto n = static_cast<long long>(random() % static_cast<unsigned long long>(limit));
      cents.push_back(i % 2 == 0 ? n : -n);
    }
  }
  for (long long n : {999'999'999'999'999LL, 1'000'000'000'000'000LL, 1'000'000'000'000'001LL}) cents.push_back(n);
  for (long long n : cents) {
    double value = static_cast<double>(n) / 100.0;
    if (value == 0) continue;  // 0.0 and -0.0: the table above
    SCOPED_TRACE(n);
    EXPECT_EQ(json::format_float(value), fixed_form(value));
  }
  // Near cents, but not cents.
  for (double value : {0.005, 1.005, 0.125, 2.675, 1e13 + 0.5, 0.1 + 0.2}) {
    EXPECT_EQ(json::format_float(value), fixed_form(value));
  }
}

TEST(JsonWriter, ThreeStylesKeepOrderAndUtf8) {
  Json value = Json::object();
  value["z"] = 1;
  value["a"] = Json::array({1.0, "ā\"\\\n\x01", nullptr, true});
  value["e"] = Json::object();
  EXPECT_EQ(json::dump_api(value), R"({"z": 1, "a": [1.0, "ā\"\\\n\u0001", null, true], "e": {}})");
  EXPECT_EQ(json::dump_compact(value), R"({"z":1,"a":[1.0,"ā\"\\\n\u0001",null,true],"e":{}})");
  EXPECT_EQ(json::dump_indented(value),
            "{\n  \"z\": 1,\n  \"a\": [\n    1.0,\n    \"ā\\\"\\\\\\n\\u0001\",\n    null,\n    true\n  ],\n"
            "  \"e\": {}\n}");
  EXPECT_EQ(json::dump_compact(Json::parse("\"\\u001f\\b\\f\\t\\r\"")), R"("\u001f\b\f\t\r")");
}

// Output far beyond the writer's first room, appended to text already
// there, against nlohmann's own compact writer (which writes integers and
// texts the same way).
TEST(JsonWriter, LongOutputAppendsWhole) {
  Json value = Json::array();
  for (int i = 0; i < 3000; ++i) {
    Json entry = Json::object();
    entry["n"] = i * 7919;
    entry["text"] = std::string(static_cast<std::size_t>(i % 40), static_cast<char>('a' + i % 26)) + "\"\n";
    entry["list"] = Json::array({i, -i, Json::array()});
    value.push_back(std::move(entry));
  }
  std::string out = "before:";
  json::dump_to(out, value, json::Style::compact);
  EXPECT_EQ(out, "before:" + value.dump());
  EXPECT_EQ(json::dump_compact(value), value.dump());
}

TEST(JsonReader, KeepsIntegersApartAndRefusesSpecialTokens) {
  EXPECT_TRUE(json::parse("1").is_number_integer());
  EXPECT_TRUE(json::parse("1.0").is_number_float());
  EXPECT_EQ(json::dump_api(json::parse("[1, 1.0, -0.0]")), "[1, 1.0, -0.0]");
  for (const char* bad :
       {"NaN", "Infinity", "-Infinity", "{", "[1,]", "\"\xff\"", "[\"\xc4\"]", "1}\xff", "1 2", "\xEF\xBB\xBF\x31"}) {
    SCOPED_TRACE(bad);
    try {
      json::parse(bad);
      ADD_FAILURE() << "parsed";
    } catch (const json::ParseError& error) {
      EXPECT_TRUE(text::is_valid_utf8(error.what())) << error.what();
    }
  }
}

// Every refusal of the reader is a Latvian sentence that names the byte;
// none lets a library's English text or the input's bytes through.
TEST(JsonReader, RefusalsAreLatvianAndNameTheByte) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string deep_open(json::MAX_DEPTH + 1, '[');
  const Case cases[] = {
      {std::string("{\"items\": [[\"A\", 2, 3, 0]]}\0junk", 32), "JSON tekstā ir baits 0 (28. baits)."},
      {std::string("[\"a\0\"]", 6), "JSON tekstā ir baits 0 (4. baits)."},
      {"1e400", "skaitlis ir pārāk liels."},
      {"[1, 2", "teksts beidzas pirms JSON vērtības beigām (6. baits)."},
      {"{} x", "aiz JSON vērtības ir lieki dati (4. baits)."},
      {"[tru]", "nederīga vērtība (atļauti skaitļi, teksti, true, false un null) (5. baits)."},
      {"\"\xff\"", "teksts nav derīgs UTF-8 (2. baits)."},
      {"[-]", "nederīgs skaitlis (3. baits)."},
      {"\xEF\xBB\xBF{}", "teksta sākumā ir baitu secības zīme (BOM) (1. baits)."},
      {deep_open, "pārāk dziļa masīvu un objektu ligzdošana (257. baits)."},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(text::repair_utf8(row.text.substr(0, 40)));
    try {
      json::parse(row.text);
      ADD_FAILURE() << "parsed";
    } catch (const json::ParseError& error) {
      EXPECT_EQ(error.what(), row.message);
    }
  }
}

TEST(JsonReader, NestingUpToTheLimitIsRead) {
  std::string deepest = std::string(json::MAX_DEPTH, '[') + std::string(json::MAX_DEPTH, ']');
  Json value = json::parse(deepest);
  for (int depth = 1; depth < json::MAX_DEPTH; ++depth) value = Json(value[0]);
  EXPECT_EQ(value, Json::array());
  // Brackets inside strings, escaped quotes among them, do not count.
  std::string quoted = "[\"";  // built by appending: g++ 12 at -O3 misreads the concatenation
  quoted.append(1000, '[');
  quoted += "\\\"\"]";
  EXPECT_EQ(json::parse(quoted)[0].get<std::string>().size(), 1001u);
}

// What check_text says of a whole text (its ParseError's words, "" when it passes).
std::string whole_text_check(std::string_view text) {
  try {
    json::check_text(text);
    return "";
  } catch (const json::ParseError& error) {
    return error.what();
  }
}

// The streamed checks of a text cut at every place, and cut into single
// bytes, find what the checks of the whole text find.
TEST(JsonReader, TextChecksInPiecesAgreeWithTheWholeText) {
  const std::string texts[] = {
      R"({"a": "Ēriks \" ]]]", "b": [1, 2]})",
      "\xEF\xBB\xBF{}",
      std::string("{\"a\": \"x\\", 9) + std::string(1, '\0') + "\"}",
      std::string("[\"\\\"\", ") + std::string(1, '\0') + "]",
      std::string(300, '[') + std::string(300, ']'),
      "\"" + std::string(40, 'x') + "\" [\"\\\\\"]",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const std::string expected = whole_text_check(text);
    auto pieces_check = [&](std::size_t first_cut, std::size_t step) {
      json::TextCheck check;
      try {
        check.feed(std::string_view(text).substr(0, first_cut));
        for (std::size_t at = first_cut; at < text.size(); at += step)
          check.feed(std::string_view(text).substr(at, step));
        return std::string();
      } catch (const json::ParseError& error) {
        return std::string(error.what());
      }
    };
    for (std::size_t cut = 0; cut <= text.size(); ++cut) EXPECT_EQ(pieces_check(cut, text.size()), expected) << cut;
    EXPECT_EQ(pieces_check(0, 1), expected);
  }
  json::TextCheck longest;
  longest.feed(R"({"abc": "d\"efg", "h": 1})");
  EXPECT_EQ(longest.longest_string(), 6u) << "the bytes between the quotes as written";
}

TEST(Text, Utf8CheckInPiecesAgreesWithTheWholeText) {
  const std::string texts[] = {
      "Ēriks Ozols: žāvēts",
      "\xF0\x9F\x98\x80 ok",
      "cut \xC4",
      "\xE2\x82",
      "bad \xC0\xAF",
      "\xED\xA0\x80 surrogate",
      "\xF4\x90\x80\x80 above",
      "a\200b",  // octal 0x80: a hex escape would take the b as a digit
      "\xE2\x82\xAC\xE2\x82\xAC",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    bool expected = text::is_valid_utf8(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      for (std::size_t second = cut; second <= text.size(); ++second) {
        text::Utf8Check check;
        bool fed = check.feed(std::string_view(text).substr(0, cut)) &&
                   check.feed(std::string_view(text).substr(cut, second - cut)) &&
                   check.feed(std::string_view(text).substr(second));
        EXPECT_EQ(fed && check.finish(), expected) << cut << " " << second;
      }
    }
  }
}

TEST(Text, UnicodeWhiteSpaceAndCaseRules) {
  EXPECT_EQ(text::strip("\u00a0\u3000 Jānis\t\u2003"), "Jānis");
  EXPECT_EQ(text::strip(" \n "), "");
  EXPECT_EQ(text::collapse_spaces("  Jānis \u00a0\t Bērziņš  "), "Jānis Bērziņš");
  EXPECT_EQ(text::upper("straße ū"), "STRASSE Ū");
  EXPECT_EQ(text::lower("ĒRIKS"), "ēriks");
  EXPECT_EQ(text::casefold("JĀNIS BĒRZIŅŠ"), text::casefold("Jānis Bērziņš"));
  EXPECT_EQ(text::casefold("Straße"), "strasse");
  EXPECT_EQ(text::code_points("ābc€"), 4u);
  EXPECT_FALSE(text::is_valid_utf8("a\xff"));
  EXPECT_EQ(text::repair_utf8("a\xff"
                              "b"),
            "a\xEF\xBF\xBD"
            "b");
}

// Search forms against Python's unicodedata (data/search_form_cases.tsv,
// written by data/make_search_form_cases.py): every code point of the Latin
// blocks alone, and mixed texts, some with code points beyond them.
TEST(Text, SearchFormsAgreeWithTheReference) {
  std::ifstream in(std::string(KORVO_TEST_DATA_DIR) + "/search_form_cases.tsv");
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("#")) continue;
    std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string text = line.substr(0, tab);
    EXPECT_EQ(text::search_form(text), line.substr(tab + 1)) << text;
    ++count;
  }
  EXPECT_GT(count, 800) << "search_form_cases.tsv missing or truncated";
  EXPECT_EQ(text::search_form("KV-7F3A2C-2024-00012 DA.7"), "kv-7f3a2c-2024-00012 da.7");
  EXPECT_EQ(text::search_form("R\xC4\xABga \xFF"), text::search_form("R\xC4\xABga \xEF\xBF\xBD"));  // ill-formed bytes
}

}  // namespace
}  // namespace korvo
