// korvo: the desktop program. "--version" and "--help" answer and end at
// once; otherwise the release self-check's start-up step runs first (it
// changes nothing unless "--release-smoke" is given), then the launcher
// shows the KORVO interface in a native window.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "korvo/desktop/launcher/command_line.hpp"
#include "korvo/desktop/launcher/launcher.hpp"
#include "korvo/desktop/launcher/startup_log.hpp"
#include "korvo/desktop/self_check/release_smoke.hpp"
#include "korvo/server/store/sqlite_library.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  korvo::CommandLineAnswer command = korvo::desktop::read_desktop_command_line(arguments);
  if (command.action == korvo::CommandLineAnswer::Action::print_and_end) {
    std::cout << command.text;
    return 0;
  }
  if (command.action == korvo::CommandLineAnswer::Action::refuse) {
    std::cerr << command.text;
    return 2;
  }
  korvo::store::configure_sqlite_library();
  try {
    auto shell = korvo::desktop::release_smoke_startup(korvo::desktop::make_platform_shell(), arguments);
    return korvo::desktop::launch(*shell, arguments);
  } catch (...) {
    std::cerr << "KORVO: " << korvo::desktop::describe_failure(std::current_exception()) << "\n";
    return 1;
  }
}
