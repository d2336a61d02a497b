// Reading whole numbers: from a text (a header, an environment variable, a
// path segment, a request value) and from a loosely typed JSON value, side
// by side with the rule each caller adds on top:
//
// | caller                    | text syntax                  | JSON values       | beyond 64 bits      |
// |---------------------------|------------------------------|-------------------|---------------------|
// | Content-Length            | [sign] digits, blanks around | -                 | too large a body    |
// | KORVO_PORT                | [sign] digits, white space   | -                 | no port             |
// | record id of a route      | digits                       | -                 | no such record      |
// | KV1 revision              | [sign] digits, "_" between   | bool, int, float  | refused             |
// | request members (catalog) | [sign] digits, white space   | bool, int, float  | refused             |
// | export version            | [sign] digits, white space   | bool, int, float  | not version 1       |
//
// Floats are cut toward zero; texts never hold a point or an exponent.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common_core/core/json.hpp"

namespace korvo::core {

// A whole number of any length: its sign and its magnitude, which saturates
// at the largest 64-bit value when the number is larger.
struct WholeNumber {
  bool negative = false;
  std::uint64_t magnitude = 0;
  bool beyond_64_bits = false;  // the magnitude did not fit in 64 bits

  // The value as a signed 64-bit number, or nullopt when it does not fit.
  std::optional<std::int64_t> to_int64() const;
};

struct WholeNumberSyntax {
  bool sign = true;          // an optional "+" or "-" first
  bool underscores = false;  // single "_" between digits
};

// `text` exactly (callers trim first): optional sign, one or more ASCII
// digits. nullopt for anything else.
std::optional<WholeNumber> read_whole_number(std::string_view text, WholeNumberSyntax syntax = {});

// A JSON value as a whole number: true 1, false 0, an integer as it is, a
// finite float cut toward zero, a text (white space trimmed) by `syntax`.
// nullopt for null, arrays, objects, NaN, infinity and any other text.
std::optional<WholeNumber> whole_number_of(const json::Json& value, WholeNumberSyntax syntax = {});

}  // namespace korvo::core
