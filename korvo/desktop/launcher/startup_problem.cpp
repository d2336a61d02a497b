// The start-up dialogs and the recovery of a database that cannot be opened.
#include "korvo/desktop/launcher/startup_problem.hpp"

#include <ctime>
#include <system_error>

#include "common_core/core/error.hpp"
#include "common_core/platform/files.hpp"
#include "korvo/server/store/init_db.hpp"

namespace korvo::desktop {
namespace {

namespace fs = std::filesystem;

// The innermost failure's message: the reason the user can act on.
std::string root_cause(const std::exception& error) {
  // rethrow_if_nested throws only when `error` carries a nested exception; otherwise control falls
  // through to `error.what()`. For A holding B holding C, the function calls itself twice and C's
  // message comes back.
  try {
    std::rethrow_if_nested(error);
  } catch (const std::exception& inner) {
    return root_cause(inner);
  } catch (...) {
    // A nested failure that is no std::exception has no text to read, so the general wording is
    // given even where the outer failure has a message.
    return "nezināma kļūda";
  }
  return error.what();
}

// `kind` is empty when the outermost failure is not a StartupProblem, even if one is nested
// further in.
struct Described {
  std::optional<StartupProblemKind> kind;
  std::string cause;
};

// Sorts a failure by rethrowing it. StartupProblem derives from std::runtime_error, so its handler
// must stand before the std::exception one or the kind would be lost. A null pointer throws
// nothing and, like a foreign exception type, ends at the last return.
Described describe(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const StartupProblem& problem) {
    return {problem.kind(), root_cause(problem)};
  } catch (const std::exception& error) {
    return {std::nullopt, root_cause(error)};
  } catch (...) {
  }
  return {std::nullopt, "nezināma kļūda"};
}

std::string log_line(const StartupContext& context) {
  if (context.log.empty()) return "Startēšanas žurnālu neizdevās ierakstīt.";
  return "Sīkāka informācija startēšanas žurnālā:\n" + context.log.string();
}

// Local time to the second: two calls within one second give the same text, which is why
// aside_name also counts.
std::string stamp_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// "korvo-bojata-<stamp>.db", "...-2.db" ...: the first name not yet taken.
fs::path aside_name(const fs::path& db) {
  std::string stem = "korvo-bojata-" + stamp_now();
  // The first try carries no number, the next ends in "-2". symlink_status looks at the name
  // itself, so a link whose target is gone still counts as taken.
  for (int n = 1;; ++n) {
    fs::path candidate = db.parent_path() / (stem + (n > 1 ? "-" + std::to_string(n) : "") + ".db");
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(candidate, ignored))) return candidate;
  }
}

}  // namespace

// Tests the same two conditions that make startup_message put the restore button first. Both must
// change together: index 0 is RESTORE_BUTTON here but the closing button in the other dialogs.
bool offers_restore(const std::exception_ptr& failure, const StartupContext& context) {
  return describe(failure).kind == StartupProblemKind::database && context.newest_backup.has_value();
}

MessageDialog startup_message(const std::exception_ptr& failure, const StartupContext& context) {
  Described described = describe(failure);
  MessageDialog message;
  message.title = "KORVO";
  const std::string& cause = described.cause;
  // Must return before the switch below, which dereferences `described.kind`.
  if (!described.kind) {
    message.heading = "KORVO nevarēja sākt darbu.";
    message.text = "Kļūda: " + cause + "\n\n" + log_line(context);
    message.buttons = {"Aizvērt"};
    return message;
  }
  // There is no default case: a kind added to the enum without a case here would give a dialog
  // with only its title.
  switch (*described.kind) {
    case StartupProblemKind::data_folder:
      message.heading = "KORVO datu mape nav pieejama.";
      message.text = "Mapi “" + context.app_folder.string() + "” nevar izveidot vai tajā nevar rakstīt (" + cause +
                     ").\n\nPārbaudiet, vai jums ir tiesības rakstīt šajā mapē, vai disks nav pilns un nav "
                     "pievienots tikai lasīšanai, tad palaidiet KORVO vēlreiz.\n\n" +
                     log_line(context);
      message.buttons = {"Aizvērt"};
      break;
    case StartupProblemKind::database:
      message.heading = "KORVO datubāzi nevar atvērt.";
      message.text =
          "Datubāzes fails “" + context.config.db().string() + "” ir bojāts vai nav nolasāms (" + cause + ").\n\n";
      if (context.newest_backup) {
        message.text += "Var atjaunot jaunāko rezerves kopiju “" + context.newest_backup->name + "” (" +
                        context.newest_backup->created_at +
                        "). Bojātais fails netiks dzēsts: tas paliks tajā pašā mapē ar nosaukumu "
                        "“korvo-bojata-…db”. Izmaiņas, kas veiktas pēc šīs kopijas, tajā nebūs.\n\n" +
                        log_line(context);
        message.buttons = {"Atjaunot rezerves kopiju", "Iziet"};
      } else {
        message.text += "Rezerves kopiju mapē “" + context.config.backups().string() +
                        "” nav. Datubāzes fails nav mainīts; sazinieties ar atbalstu un nedzēsiet to.\n\n" +
                        log_line(context);
        message.buttons = {"Aizvērt"};
      }
      break;
    case StartupProblemKind::interface:
      message.heading = "KORVO saskarne nav atrasta.";
      message.text = "Programmas mapē “" + context.config.resource_root.string() +
                     "” trūkst saskarnes failu (index.html un static/) vai tos nevar nolasīt (" + cause +
                     ").\n\nPārinstalējiet KORVO.\n\n" + log_line(context);
      message.buttons = {"Aizvērt"};
      break;
    case StartupProblemKind::port:
      message.heading = "KORVO nevar atvērt savu tīkla portu.";
      message.text = "Adresē 127.0.0.1 nav brīva porta, vai to liedz sistēmas drošības iestatījumi (" + cause +
                     ").\n\nAizveriet liekās programmas vai restartējiet datoru un palaidiet KORVO vēlreiz.\n\n" +
                     log_line(context);
      message.buttons = {"Aizvērt"};
      break;
  }
  return message;
}

std::optional<data_safety::BackupEntry> newest_backup(const ServiceConfig& config) {
  try {
    return data_safety::newest_backup_of_any_kind(config);
  } catch (const std::exception&) {
    // No readable backups folder: nothing to offer.
  }
  return std::nullopt;
}

fs::path recover_database(const ServiceConfig& config, const fs::path& archive) {
  fs::path db = config.db();
  fs::path aside = aside_name(db);
  // Comes first, so a failed move throws before a new database is made, and a successful one frees
  // the path for init_db. No later step moves the file back.
  if (!platform::rename_without_replacing(db, aside)) throw internal_error("Bojāto datubāzi neizdevās pārvietot malā.");
  // Its journal files go with it, so the kept file stays as SQLite left it.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    // SQLite looks for these files under the database's full name plus the suffix, so they need
    // the new name with the same suffix. A write-ahead log left behind would lie beside the new
    // database made at the old path.
    fs::path journal = db.string() + suffix;
    std::error_code missing;
    if (fs::exists(journal, missing)) fs::rename(journal, aside.string() + suffix);
  }
  store::init_db(db);
  // Gives the path of the safety copy, which is deleted only after the restore has returned; if it
  // throws, the delete below is not reached.
  fs::path safety = data_safety::restore_backup_file(config, archive);
  // The restore's safety copy holds only the empty database made just now.
  data_safety::delete_backup_file(safety);
  return aside;
}

}  // namespace korvo::desktop
