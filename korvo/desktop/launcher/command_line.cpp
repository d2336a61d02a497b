// The texts of --version and --help, and the refusal of anything unknown.
#include "korvo/desktop/launcher/command_line.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "common_core/core/version.hpp"

namespace korvo::desktop {
namespace {

// Decides from the arguments alone whether the program answers, refuses or goes on. Two passes
// over them let an informational option win over an unknown one wherever it stands. The usage line
// opens the help text and ends a refusal.
constexpr const char* USAGE = "Lietošana: korvo [IESPĒJA]\n";

constexpr std::array<std::string_view, 2> CHECKS = {"--smoke", "--release-smoke"};

}  // namespace

CommandLineAnswer read_desktop_command_line(const std::vector<std::string>& arguments) {
  using Action = CommandLineAnswer::Action;
  // The first informational option answers: "--bad --help --version" prints the help, and "--bad"
  // is not refused.
  for (const auto& argument : arguments) {
    if (argument == "--version" || argument == "-V") {
      return {Action::print_and_end, std::string("KORVO ") + KORVO_VERSION_TEXT + "\n"};
    }
    if (argument == "--help" || argument == "-h") {
      return {Action::print_and_end,
              std::string(USAGE) +
                  "KORVO darbu uzskaite savā logā; dati glabājas lietotāja mapē\n"
                  "~/IZARO Product Family/KORVO (vai $LOCALAPPDATA/IZARO Product Family/KORVO).\n"
                  "\n"
                  "  --version        parāda versiju un beidz darbu\n"
                  "  --help           parāda šo palīdzību un beidz darbu\n"
                  "  --smoke          sagatavo datubāzi, pārbauda saskarni un beidz darbu bez loga\n"
                  "  --release-smoke  izlaiduma pašpārbaude (vajag IZARO_SMOKE_PROFILE un IZARO_SMOKE_RESULT)\n"
                  "\n"
                  "Ja KORVO jau darbojas, otrā palaišana parāda atvērto logu.\n"};
    }
  }
  // Reached only without an informational option; the first argument outside CHECKS is refused,
  // while a repeated check passes.
  for (const auto& argument : arguments) {
    if (std::find(CHECKS.begin(), CHECKS.end(), argument) == CHECKS.end()) {
      return {Action::refuse, "KORVO: nezināma iespēja \"" + argument + "\".\n" + USAGE};
    }
  }
  // Nothing to print or refuse: an empty list, or checks alone.
  return {};
}

}  // namespace korvo::desktop
