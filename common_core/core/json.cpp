// JSON writing in the system's three styles, and reading through nlohmann.
#include "common_core/core/json.hpp"

#include "common_core/core/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace korvo::json {
namespace {

void write_string(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char ch : text) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", ch);
          out += buffer;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  out += '"';
}

struct Writer {
  Style style;
  std::string out;

  void newline(int depth) {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
  }

  void separator() { out += style == Style::api ? ", " : ","; }

  void key_separator() { out += style == Style::compact ? ":" : ": "; }

  void write(const Json& value, int depth) {
    switch (value.type()) {
      case Json::value_t::null: out += "null"; break;
      case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
      case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
      case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
      case Json::value_t::number_float: out += format_float(value.get<double>()); break;
      case Json::value_t::string: write_string(out, value.get_ref<const std::string&>()); break;
      case Json::value_t::array: write_array(value, depth); break;
      case Json::value_t::object: write_object(value, depth); break;
      case Json::value_t::binary:
      case Json::value_t::discarded: out += "null"; break;
    }
  }

  void write_array(const Json& array, int depth) {
    if (array.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& element : array) {
      if (!first) separator();
      first = false;
      if (style == Style::indented) newline(depth + 1);
      write(element, depth + 1);
    }
    if (style == Style::indented) newline(depth);
    out += ']';
  }

  void write_object(const Json& object, int depth) {
    if (object.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, element] : object.items()) {
      if (!first) separator();
      first = false;
      if (style == Style::indented) newline(depth + 1);
      write_string(out, key);
      key_separator();
      write(element, depth + 1);
    }
    if (style == Style::indented) newline(depth);
    out += '}';
  }
};

}  // namespace

std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

  // Shortest round-trip digits in scientific form: d[.ddd]e[+-]xx.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string sci(buffer, result.ptr);

  bool negative = sci.front() == '-';
  if (negative) sci.erase(0, 1);
  auto e_pos = sci.find('e');
  std::string mantissa = sci.substr(0, e_pos);
  int exponent = std::stoi(sci.substr(e_pos + 1));
  std::string digits;
  for (char ch : mantissa) {
    if (ch != '.') digits += ch;
  }

  std::string text = negative ? "-" : "";
  if (exponent < -4 || exponent >= 16) {
    text += digits.front();
    if (digits.size() > 1) {
      text += '.';
      text.append(digits, 1);
    }
    char exp_text[16];
    std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text += exp_text;
  } else if (exponent < 0) {
    text += "0.";
    text.append(static_cast<size_t>(-exponent - 1), '0');
    text += digits;
  } else {
    auto integer_digits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= integer_digits) {
      text += digits;
      text.append(integer_digits - digits.size(), '0');
      text += ".0";
    } else {
      text.append(digits, 0, integer_digits);
      text += '.';
      text.append(digits, integer_digits);
    }
  }
  return text;
}

std::string dump(const Json& value, Style style) {
  Writer writer{style, {}};
  writer.write(value, 0);
  return std::move(writer.out);
}

Json parse(std::string_view text) {
  // nlohmann would skip a byte-order mark silently; a JSON text may not hold one.
  if (text.starts_with("\xEF\xBB\xBF")) throw ParseError("unexpected UTF-8 byte order mark");
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& error) {
    // The reader quotes the bytes it last read, which may be the very bytes
    // that were no UTF-8; the description itself must be valid text.
    throw ParseError(text::repair_utf8(error.what()));
  }
}

}  // namespace korvo::json
