// korvo-server's command line: it takes no options but the informational
// ones, which answer on standard output and end the program before
// anything is prepared; anything else is refused with a usage line.
#pragma once

#include <string>
#include <vector>

namespace korvo {

struct CommandLineAnswer {
  enum class Action { serve, print_and_end, refuse };
  Action action = Action::serve;
  std::string text;  // print_and_end: for standard output; refuse: for standard error
};

// What korvo-server does with `arguments` (without the program's name).
CommandLineAnswer read_server_command_line(const std::vector<std::string>& arguments);

}  // namespace korvo
