// What every harness shares: the one rule for failures (a documented error
// is an answer, everything else is a finding) and a check that reports a
// broken property with the values involved and stops the run, so that
// libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common_core/core/decimal.hpp"
#include "common_core/core/error.hpp"
#include "common_core/core/json.hpp"

namespace korvo::fuzz {

// Reports a broken property and aborts: libFuzzer saves the input as a crash.
[[noreturn]] inline void finding(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "FINDING: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void check(bool holds, std::string_view what, std::string_view detail = {}) {
  if (!holds) finding(what, detail);
}

// Runs `work`; true when it returned, false when it failed with one of the
// documented errors of the core (json::ParseError, core::ArithmeticError,
// korvo::Error; the first two are named on their own, derived first, so
// that they count whether or not they derive from korvo::Error). Any other
// exception passes on and ends the run as an uncaught exception, which is a
// finding.
template <class Work>
bool succeeds(Work&& work) {
  try {
    work();
    return true;
  } catch (const json::ParseError&) {
  } catch (const core::ArithmeticError&) {
  } catch (const korvo::Error&) {
  }
  return false;
}

// The fuzz input as a text (any bytes, not necessarily UTF-8).
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Reads `text` as JSON into `out`; false when it is no JSON text.
inline bool parse_json(std::string_view text, json::Json& out) {
  return succeeds([&] { out = json::parse(text); });
}

}  // namespace korvo::fuzz
