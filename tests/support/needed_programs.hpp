// Programs outside the build that tests read our output with (python3,
// zbarimg, rsvg-convert, ...), and what a test does when one is missing: on
// a developer's machine it skips; under CI (the variable CI set, to any
// value) it fails, so that a CI run never passes on a skipped reader.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace korvo::testing {

// The programs of `names` that are not found on PATH as executable files,
// joined with ", "; "" when every one is there.
std::string missing_programs(std::initializer_list<std::string> names);

// Whether the variable CI is set.
bool running_in_ci();

}  // namespace korvo::testing

// In a test's body: skips the test (fails it under CI) unless every program
// named is on PATH.
#define KORVO_NEED_PROGRAMS(...)                                                               \
  do {                                                                                         \
    const std::string korvo_missing_ = ::korvo::testing::missing_programs({__VA_ARGS__});      \
    if (!korvo_missing_.empty()) {                                                             \
      if (::korvo::testing::running_in_ci()) FAIL() << "missing under CI: " << korvo_missing_; \
      GTEST_SKIP() << "missing: " << korvo_missing_;                                           \
    }                                                                                          \
  } while (false)
