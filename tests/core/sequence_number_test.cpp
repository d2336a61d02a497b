// The next number of a sequence of digit strings.
#include "common_core/core/sequence_number.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvo::core {
namespace {

TEST(SequenceNumber, LargestOfferedPlusOne) {
  struct Row {
    std::vector<std::string> offered;
    std::string next;
  };
  const Row rows[] = {
      {{}, "1"},
      {{"0", "000"}, "1"},
      {{"1", "2", "10"}, "11"},
      {{"00003", "00001"}, "4"},
      {{"99999"}, "100000"},
      {{"12345678901234567890123456789"}, "12345678901234567890123456790"},
      {{"7", "", "x1", "1.0", "-3"}, "8"},  // only digit strings count
  };
  for (const auto& row : rows) {
    LargestNumber largest;
    for (const auto& digits : row.offered) largest.offer(digits);
    EXPECT_EQ(largest.next(), row.next);
  }
}

}  // namespace
}  // namespace korvo::core
