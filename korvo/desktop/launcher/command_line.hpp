// The desktop program's informational options: "--version" and "--help"
// answer on standard output and end the program before anything starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvo::desktop {

// The text to print for an informational option among `arguments` (the
// first one counts), or nothing when the program is to start.
std::optional<std::string> informational_answer(const std::vector<std::string>& arguments);

}  // namespace korvo::desktop
