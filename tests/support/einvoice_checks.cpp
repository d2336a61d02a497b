/*
 * Judges a folder of e-invoice XML files with external programs and gathers what they reject as
 * lines of text. Each document is first validated against a UBL schema with xmllint; then the
 * whole folder goes once through each Schematron rule set, which is compiled to a stylesheet,
 * applied in one Java run and read back from the written reports. All steps append to one shared
 * vector, and a step whose tool fails adds that tool's output there, so a broken setup cannot look
 * like a pass.
 */
#include "tests/support/einvoice_checks.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace korvo::testing {
namespace {

namespace fs = std::filesystem;

const fs::path EINVOICE = fs::path(KORVO_SOURCE_DIR) / "third_party" / "einvoice";
constexpr const char* SAXON = "/usr/share/java/Saxon-HE.jar";

struct Run {
  int status = 0;
  std::string output;  // standard output and error
};

// The status is what pclose returns, a wait status and not the exit code: on Linux an exit code of
// 1 arrives as 256. Callers therefore compare it only with 0, and the -1 of a failed popen counts
// as a failure in the same way.
Run run(const std::string& command) {
  Run result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return Run{-1, "popen failed"};
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, got);
  result.status = pclose(pipe);
  return result;
}

// Single quotes keep spaces and other special characters literal in the shell that popen starts.
// This holds for paths that contain no single quote themselves.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compiles `rules` (a Schematron file) to XSLT in `into`; the refusal when it fails.
std::optional<std::string> compile(const fs::path& rules, const fs::path& into) {
  Run compiled = run("java -jar " + std::string(SAXON) + " -s:" + quoted(rules) +
                     " -xsl:" + quoted(EINVOICE / "schxslt" / "2.0" / "pipeline-for-svrl.xsl") + " -o:" + quoted(into));
  if (compiled.status != 0) return "compiling " + rules.filename().string() + ": " + compiled.output;
  return std::nullopt;
}

// Runs the compiled rules over every document of `folder`, collecting each
// fatal failed assertion.
void check_rules(const fs::path& folder, const fs::path& rules, const fs::path& work, const std::string& name,
                 std::vector<std::string>& refusals) {
  fs::path compiled = work / (name + ".xsl");
  if (auto failed = compile(rules, compiled)) {
    refusals.push_back(*failed);
    return;
  }
  fs::path reports = work / (name + "-reports");
  fs::create_directories(reports);
  // Given a folder as source, Saxon transforms each file in it and writes one result per file, so
  // the output has to be a folder too.
  Run checked = run("java -jar " + std::string(SAXON) + " -s:" + quoted(folder) + " -xsl:" + quoted(compiled) +
                    " -o:" + quoted(reports));
  if (checked.status != 0) {
    refusals.push_back(name + ": " + checked.output);
    return;
  }
  // [\s\S] also matches line breaks, which a dot does not, and the lazy *? stops at the nearest
  // closing tag, so two neighbouring assertions are not taken as one.
  static const std::regex ASSERT(R"re(<svrl:failed-assert\b([^>]*)>([\s\S]*?)</svrl:failed-assert>)re");
  static const std::regex ID(R"re(\bid="([^"]*)")re");
  static const std::regex TEXT(R"re(<svrl:text>([\s\S]*?)</svrl:text>)re");
  for (const auto& entry : fs::directory_iterator(reports)) {
    std::string report = read_all(entry.path());
    for (auto at = std::sregex_iterator(report.begin(), report.end(), ASSERT); at != std::sregex_iterator(); ++at) {
      // The attributes and the body are copied into named strings because a std::smatch only
      // points into the text it searched, which must outlive it.
      std::string head = (*at)[1];
      if (head.find("flag=\"fatal\"") == std::string::npos) continue;
      std::smatch id;
      std::smatch text;
      std::string body = (*at)[2];
      std::regex_search(head, id, ID);
      std::regex_search(body, text, TEXT);
      // A search that found nothing leaves its match with size 0, so an assertion without an id is
      // reported as "?" and one without a text with nothing after the id.
      refusals.push_back(entry.path().filename().string() + ": " + name + " " + (id.size() > 1 ? id[1].str() : "?") +
                         " " + (text.size() > 1 ? text[1].str() : ""));
    }
  }
}

}  // namespace

std::optional<fs::path> peppol_rules_folder() {
  std::vector<fs::path> candidates;
  if (const char* named = std::getenv("KORVO_PEPPOL_RULES")) candidates.emplace_back(named);
  candidates.push_back(fs::path(KORVO_SOURCE_DIR) / ".." / "shared" / "einvoice" / "peppol-check-only");
  for (const fs::path& folder : candidates) {
    // A folder counts only when it holds the rule file, so a variable that points elsewhere falls
    // through to the next candidate.
    if (fs::exists(folder / "PEPPOL-EN16931-UBL.sch")) return folder;
  }
  return std::nullopt;
}

std::vector<std::string> einvoice_refusals(const fs::path& folder, bool with_peppol) {
  std::vector<std::string> refusals;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".xml") continue;
    // The space after the name keeps longer names such as <CreditNoteLine> from matching. A
    // document without this text is validated as an invoice.
    bool credit_note = read_all(entry.path()).find("<CreditNote ") != std::string::npos;
    fs::path schema =
        EINVOICE / "ubl-2.1" / "xsd" / "maindoc" / (credit_note ? "UBL-CreditNote-2.1.xsd" : "UBL-Invoice-2.1.xsd");
    Run checked = run("xmllint --noout --nonet --schema " + quoted(schema) + " " + quoted(entry.path()));
    if (checked.status != 0) refusals.push_back(entry.path().filename().string() + ": schema: " + checked.output);
  }
  // For a folder /tmp/x/out this is /tmp/x/out-checks: a sibling, so that stylesheets and reports
  // do not become input of the next Saxon run over the folder.
  fs::path work = folder.parent_path() / (folder.filename().string() + "-checks");
  fs::create_directories(work);
  check_rules(folder, EINVOICE / "en16931" / "CEN-EN16931-UBL.sch", work, "EN16931", refusals);
  // When the rules folder is not found, this step is left out without a refusal, so an empty
  // result does not show that the Peppol rules ran.
  if (auto peppol = peppol_rules_folder(); peppol && with_peppol) {
    check_rules(folder, *peppol / "PEPPOL-EN16931-UBL.sch", work, "PEPPOL", refusals);
  }
  return refusals;
}

}  // namespace korvo::testing
