// The texts of --version and --help.
#include "korvo/desktop/launcher/command_line.hpp"

#include "common_core/core/version.hpp"

namespace korvo::desktop {

// Scans in order and returns at the first match, so "--help --version" gives the help and
// "--version --help" the version. An argument it does not know is passed over: "--smoke" alone
// gives nullopt and the start goes on, while "--smoke --version" still answers with the version
// and nothing is checked.
std::optional<std::string> informational_answer(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (argument == "--version" || argument == "-V") return std::string("KORVO ") + KORVO_VERSION_TEXT + "\n";
    if (argument == "--help" || argument == "-h") {
      return std::string(
          "Lietošana: korvo [IESPĒJA]\n"
          "KORVO darbu uzskaite savā logā; dati glabājas lietotāja mapē\n"
          "~/IZARO Product Family/KORVO (vai $LOCALAPPDATA/IZARO Product Family/KORVO).\n"
          "\n"
          "  --version        parāda versiju un beidz darbu\n"
          "  --help           parāda šo palīdzību un beidz darbu\n"
          "  --smoke          sagatavo datubāzi, pārbauda saskarni un beidz darbu bez loga\n"
          "  --release-smoke  izlaiduma pašpārbaude (vajag IZARO_SMOKE_PROFILE un IZARO_SMOKE_RESULT)\n"
          "\n"
          "Ja KORVO jau darbojas, otrā palaišana parāda atvērto logu.\n");
    }
  }
  return std::nullopt;
}

}  // namespace korvo::desktop
