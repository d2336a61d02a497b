// The "next number" step of the system's sequences (document numbers, the
// entry numbers of catalog codes): the largest of a set of decimal numbers
// written as digit strings of any length, plus one. Digit strings are
// compared as numbers, never converted, so no length overflows.
#pragma once

#include <string>
#include <string_view>

namespace korvo::core {

class LargestNumber {
 public:
  // Takes one number into account: `digits` must be one or more ASCII digits
  // (leading zeros allowed); anything else is ignored.
  void offer(std::string_view digits);
  // The largest number offered plus one, without leading zeros; "1" when
  // nothing was offered.
  std::string next() const;

 private:
  std::string largest_;  // without leading zeros; empty while nothing was offered
};

}  // namespace korvo::core
