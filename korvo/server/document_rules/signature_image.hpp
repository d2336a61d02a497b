// A signature drawn on screen, as a vector image: the pad's width and
// height and the strokes of the pen, each a list of [x, y] points in the
// pad's coordinates. The reader bounds it (it is stored with the record and
// sent with every listing) and the writer draws it as SVG. Pure functions;
// safe from any thread.
#pragma once

#include <cstddef>
#include <string>

#include "common_core/core/json.hpp"

namespace korvo::rules {

using json::Json;

inline constexpr int MAX_PAD_SIDE = 4000;
inline constexpr std::size_t MAX_STROKES = 200;
inline constexpr std::size_t MAX_STROKE_POINTS = 2000;
inline constexpr std::size_t MAX_POINTS = 20000;

struct SignatureImage {
  int width = 0;
  int height = 0;
  // [[[x, y], ...], ...]: every stroke with at least one point, each
  // coordinate within the pad and rounded to a tenth (whole values as
  // integers).
  Json strokes = Json::array();
};

// Reads "width", "height" (whole numbers from 1 to MAX_PAD_SIDE) and
// "strokes" from a request body. Points outside the pad are moved onto its
// edge. Throws korvo::Error "Paraksts ir tukšs." for no points at all, and
// "Paraksta attēls nav korekts: <what>." for anything else that does not fit.
SignatureImage read_signature_image(const Json& body);

// One side of the pad, as read_signature_image reads "width" and "height"
// (nullptr: absent). Throws korvo::Error "Paraksta attēls nav korekts: ...".
int read_pad_side(const Json* value);

// The image as a one-line SVG document of the pad's size: one path of round
// black lines, a stroke of one point drawn as a dot. Never fails.
std::string signature_svg(const SignatureImage& image);

}  // namespace korvo::rules
