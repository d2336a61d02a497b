// Reading the strokes of a signature and drawing them.
#include "korvo/server/document_rules/signature_image.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common_core/core/error.hpp"
#include "common_core/core/integer_readers.hpp"
#include "common_core/core/json_values.hpp"

namespace korvo::rules {
namespace {

// Being [[noreturn]], it lets the readers below use a value right after its check without an else
// branch.
[[noreturn]] void refuse(const std::string& what) { throw invalid_input("Paraksta attēls nav korekts: " + what + "."); }

// A coordinate within [0, side], rounded to a tenth.
Json coordinate(const Json& value, int side) {
  if (!value.is_number()) refuse("punkta koordinātām jābūt skaitļiem");
  double number = value.get<double>();
  // std::clamp would let a NaN through unchanged, and it would be stored as a coordinate.
  if (!std::isfinite(number)) refuse("punkta koordinātām jābūt skaitļiem");
  // On a side of 400, 12.34 becomes 123.4, then 123, then 12.3, while 400.7 is clamped to 400 and
  // -3 to 0.
  double tenth = std::round(std::clamp(number, 0.0, static_cast<double>(side)) * 10.0) / 10.0;
  // A whole result is kept as an integer, the form number_text later tests for.
  if (tenth == std::floor(tenth)) return static_cast<std::int64_t>(tenth);
  return tenth;
}

std::string number_text(const Json& value) {
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return json::format_float(value.get<double>());
}

}  // namespace

int read_pad_side(const Json* value) {
  // An absent value, one that is no whole number and one too large for 64 bits all end as an empty
  // `side`, so a single refusal covers them together with the range.
  auto number = value ? core::whole_number_of(*value) : std::nullopt;
  auto side = number ? number->to_int64() : std::nullopt;
  if (!side || *side < 1 || *side > MAX_PAD_SIDE) {
    refuse("laukuma platumam un augstumam jābūt veseliem skaitļiem no 1 līdz " + std::to_string(MAX_PAD_SIDE));
  }
  return static_cast<int>(*side);
}

namespace {

// The strokes of a body's "strokes" (nullptr: absent) on `image`'s pad.
Json read_strokes(const Json* strokes, const SignatureImage& image);

// `read()`, a refusal of it being about `field`.
template <class Read>
auto read_about(const char* field, Read read) {
  // Only korvo's Error is caught and thrown again with the field's name, which answer_failure can
  // pass to the client under names_field. Other exceptions go through untouched.
  try {
    return read();
  } catch (const Error& error) {
    throw error.about(field);
  }
}

}  // namespace

SignatureImage read_signature_image(const Json& body) {
  SignatureImage image;
  image.width = read_about("width", [&] { return read_pad_side(core::object_member(body, "width")); });
  image.height = read_about("height", [&] { return read_pad_side(core::object_member(body, "height")); });
  // Must come after width and height: read_strokes clamps every point to the sides already set in
  // `image`.
  image.strokes = read_about("strokes", [&] { return read_strokes(core::object_member(body, "strokes"), image); });
  return image;
}

namespace {

Json read_strokes(const Json* strokes, const SignatureImage& image) {
  Json kept_strokes = Json::array();
  if (!strokes || !strokes->is_array()) refuse("svītrām jābūt sarakstam");
  // Empty strokes count towards this limit too, although they are dropped below.
  if (strokes->size() > MAX_STROKES) refuse("ne vairāk kā " + std::to_string(MAX_STROKES) + " svītras");
  std::size_t points = 0;
  for (const auto& stroke : *strokes) {
    if (!stroke.is_array()) refuse("katrai svītrai jābūt punktu sarakstam");
    // Skipping these keeps the promise that a stored stroke has at least one point.
    if (stroke.empty()) continue;
    if (stroke.size() > MAX_STROKE_POINTS) {
      refuse("svītrā ne vairāk kā " + std::to_string(MAX_STROKE_POINTS) + " punkti");
    }
    points += stroke.size();
    // The total is tested before the stroke's points are copied. The two other limits alone would
    // admit 200 strokes of 2000 points, 400000 in all, against the 20000 allowed here.
    if (points > MAX_POINTS) refuse("ne vairāk kā " + std::to_string(MAX_POINTS) + " punkti kopā");
    Json kept = Json::array();
    for (const auto& point : stroke) {
      if (!point.is_array() || point.size() != 2) refuse("katram punktam jābūt pārim [x, y]");
      kept.push_back(Json::array({coordinate(point[0], image.width), coordinate(point[1], image.height)}));
    }
    kept_strokes.push_back(std::move(kept));
  }
  // Reached with an empty list as well as with a list of empty strokes. It bypasses refuse()
  // because its message stands without the common prefix.
  if (points == 0) throw invalid_input("Paraksts ir tukšs.");
  return kept_strokes;
}

}  // namespace

// Each stroke becomes one "M" and then an "L" per further point, with no separator between
// commands as the letters already part the numbers. Strokes [[1,2],[3.5,4]] and [[5,5]] give "M1
// 2L3.5 4M5 5l0 0". Only numbers enter the markup, so nothing needs escaping.
std::string signature_svg(const SignatureImage& image) {
  std::string width = std::to_string(image.width);
  std::string height = std::to_string(image.height);
  std::string path;
  for (const auto& stroke : image.strokes) {
    for (std::size_t i = 0; i < stroke.size(); ++i) {
      path += i == 0 ? 'M' : 'L';
      path += number_text(stroke[i][0]);
      path += ' ';
      path += number_text(stroke[i][1]);
    }
    // A move alone paints nothing in SVG; the zero-length line gives the round caps something to
    // sit on.
    if (stroke.size() == 1) path += "l0 0";  // a dot: round caps draw it
  }
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + width + " " + height + "\" width=\"" + width +
         "\" height=\"" + height + "\"><path d=\"" + path +
         "\" fill=\"none\" stroke=\"#000\" stroke-width=\"2.5\" stroke-linecap=\"round\" "
         "stroke-linejoin=\"round\"/></svg>";
}

}  // namespace korvo::rules
