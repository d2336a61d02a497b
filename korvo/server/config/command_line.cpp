// The texts of korvo-server's --help and --version, and its refusal.
#include "korvo/server/config/command_line.hpp"

#include "common_core/core/version.hpp"

namespace korvo {
namespace {

// Settles from the argument list alone whether the program serves, prints or refuses, and hands
// any text back in the answer; nothing is written to a stream here.
constexpr const char* USAGE = "Lietošana: korvo-server [--help | --version]\n";

constexpr const char* HELP =
    "KORVO darbu uzskaites serviss: pārlūkā lietojama saskarne un JSON API adresē\n"
    "http://127.0.0.1:8765 (tikai šajā datorā). Dati glabājas mapē\n"
    "~/IZARO Product Family/KORVO (ar IZARO_DESKTOP=1; vai $LOCALAPPDATA/IZARO Product Family/KORVO).\n"
    "\n"
    "  --help      parāda šo palīdzību un beidz darbu\n"
    "  --version   parāda versiju un beidz darbu\n"
    "\n"
    "Vide:\n"
    "  KORVO_PORT     ports (0: brīvs ports, ko izvēlas sistēma; pēc noklusējuma 8765)\n"
    "  IZARO_DESKTOP  \"1\": dati lietotāja mapē\n"
    "\n"
    "Serviss darbojas, līdz to aptur ar Ctrl+C.\n";

}  // namespace

CommandLineAnswer read_server_command_line(const std::vector<std::string>& arguments) {
  // The default answer has Action::serve and no text. Returning it here also keeps front() below
  // from running on an empty vector, which is undefined.
  if (arguments.empty()) return {};
  const std::string& first = arguments.front();
  if (arguments.size() == 1 && (first == "--help" || first == "-h")) {
    return {CommandLineAnswer::Action::print_and_end, std::string(USAGE) + HELP};
  }
  if (arguments.size() == 1 && (first == "--version" || first == "-V")) {
    return {CommandLineAnswer::Action::print_and_end, std::string("korvo-server ") + KORVO_VERSION_TEXT + "\n"};
  }
  // Names the first unknown argument even when a known one precedes it: "--help --foo" is refused
  // for "--foo".
  for (const std::string& argument : arguments) {
    if (argument != "--help" && argument != "-h" && argument != "--version" && argument != "-V") {
      return {CommandLineAnswer::Action::refuse, "KORVO: nezināma iespēja \"" + argument + "\".\n" + USAGE};
    }
  }
  // Reached only with two or more arguments, all known, such as "--help --version" or "--help"
  // twice; a single known one has returned above.
  return {CommandLineAnswer::Action::refuse, std::string("KORVO: norādi tikai vienu iespēju.\n") + USAGE};
}

}  // namespace korvo
