// The running maximum of digit strings and its successor.
#include "common_core/core/sequence_number.hpp"

#include "common_core/core/text.hpp"

namespace korvo::core {

void LargestNumber::offer(std::string_view digits) {
  if (!text::all_ascii_digits(digits)) return;
  std::size_t first = digits.find_first_not_of('0');
  std::string_view number = first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
  // Without leading zeros the longer string is the larger number, and equal lengths compare digit
  // by digit: "10" beats "9" by length, though as text it sorts lower.
  bool larger = largest_.empty() || number.size() > largest_.size() ||
                (number.size() == largest_.size() && number > std::string_view(largest_));
  if (larger) largest_ = std::string(number);
}

std::string LargestNumber::next() const {
  std::string number = largest_.empty() ? "0" : largest_;
  for (std::size_t i = number.size(); i-- > 0;) {
    if (number[i] != '9') {
      ++number[i];
      return number;
    }
    number[i] = '0';
  }
  // Reached only when every digit was 9 and the carry ran off the left end: "99" has become "00"
  // and gives "100".
  return "1" + number;
}

}  // namespace korvo::core
