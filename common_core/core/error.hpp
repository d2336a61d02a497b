// The one error vocabulary of the calculation core and the data store: an
// error that carries the Latvian message to show to the user. The HTTP layer
// turns it into an error response; nothing else interprets the text.
#pragma once

#include <stdexcept>
#include <string>

namespace korvo {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace korvo
