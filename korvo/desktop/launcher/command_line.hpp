// The desktop program's command line: "--version" and "--help" answer on
// standard output and end the program before anything starts; "--smoke"
// and "--release-smoke" are the checks the launcher runs; anything else is
// refused with a usage line, before anything starts.
#pragma once

#include <string>
#include <vector>

#include "korvo/server/config/command_line.hpp"

namespace korvo::desktop {

// What korvo does with `arguments` (without the program's name): an
// informational option among them answers (the first one counts), else an
// unknown one refuses.
CommandLineAnswer read_desktop_command_line(const std::vector<std::string>& arguments);

}  // namespace korvo::desktop
