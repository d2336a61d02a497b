// Fuzzes the JSON reader and the writers: whatever the reader accepts holds
// only UTF-8 texts, and comes out of every writer style as a text that
// reads back to the very same value (same types, integers apart from
// floats, the sign of a zero, member order); the compact text is a fixed
// point of reading and writing.
#include <cmath>
#include <cstring>
#include <string>

#include "common_core/core/text.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using korvo::fuzz::check;
using korvo::json::Json;

// Equal values of equal types; floats bit for bit. Signed and unsigned
// integers are one kind ("-0" reads as a signed zero, "0" as an unsigned one).
bool same_value(const Json& a, const Json& b) {
  if (a.is_number_integer() && b.is_number_integer()) return a == b;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::number_float: {
      double x = a.get<double>();
      double y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_value(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x.key() != y.key() || !same_value(x.value(), y.value())) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

// Every text and member name of an accepted value is valid UTF-8.
bool all_utf8(const Json& value) {
  if (value.is_string()) return korvo::text::is_valid_utf8(value.get_ref<const std::string&>());
  if (value.is_array()) {
    for (const auto& element : value) {
      if (!all_utf8(element)) return false;
    }
  }
  if (value.is_object()) {
    for (auto member = value.begin(); member != value.end(); ++member) {
      if (!korvo::text::is_valid_utf8(member.key()) || !all_utf8(member.value())) return false;
    }
  }
  return true;
}

void check_reads_back(const Json& value, korvo::json::Style style, const char* style_name) {
  std::string text = korvo::json::dump(value, style);
  Json again;
  check(korvo::fuzz::parse_json(text, again), "written text is refused by the reader", style_name + (": " + text));
  check(same_value(again, value), "written text reads back to another value", style_name + (": " + text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json value;
  if (!korvo::fuzz::parse_json(korvo::fuzz::as_text(data, size), value)) return 0;

  check(all_utf8(value), "accepted a text that is not UTF-8");
  check_reads_back(value, korvo::json::Style::compact, "compact");
  check_reads_back(value, korvo::json::Style::api, "api");
  check_reads_back(value, korvo::json::Style::indented, "indented");

  std::string compact = korvo::json::dump_compact(value);
  check(korvo::json::dump_compact(korvo::json::parse(compact)) == compact, "compact text is no fixed point", compact);
  return 0;
}
