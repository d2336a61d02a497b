// korvo-server: the HTTP service started by itself. Answers --help and
// --version, prepares the database, binds 127.0.0.1 (port 8765 or
// KORVO_PORT; 0 lets the system choose), prints the address it serves and
// serves until Ctrl-C. Every failure is reported in Latvian.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common_core/core/integer_readers.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/config/command_line.hpp"
#include "korvo/server/config/service_config.hpp"
#include "korvo/server/data_safety/automatic_backup.hpp"
#include "korvo/server/data_safety/leftovers.hpp"
#include "korvo/server/routes/routes.hpp"
#include "korvo/server/store/init_db.hpp"
#include "korvo/server/store/sqlite_library.hpp"

namespace {

// The Latvian report of a failure to serve on 127.0.0.1:`port`.
std::string bind_failure(const std::system_error& error, std::uint16_t port) {
  // The checks below compare the error code with std::errc conditions, so the system's own code
  // for the same failure matches too; any other failure falls through to the system's message
  // text.
  std::string address = "127.0.0.1:" + std::to_string(port);
  if (error.code() == std::errc::address_in_use) {
    return "adrese " + address + " jau ir aizņemta (varbūt KORVO jau darbojas; cits ports: KORVO_PORT).";
  }
  if (error.code() == std::errc::permission_denied) {
    return "portu " + std::to_string(port) +
           " drīkst izmantot tikai sistēmas administrators; izvēlies citu ar KORVO_PORT.";
  }
  return "adresi " + address + " neizdevās izmantot: " + error.code().message() + ".";
}

}  // namespace

int main(int argc, char** argv) {
  // argv + 1 leaves out the program's name. The answer either ends the run here (0 after printing
  // to standard output, 2 after a refusal on standard error) or lets the start go on, so neither
  // case touches the data folders.
  korvo::CommandLineAnswer command = korvo::read_server_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (command.action == korvo::CommandLineAnswer::Action::print_and_end) {
    std::cout << command.text;
    return 0;
  }
  if (command.action == korvo::CommandLineAnswer::Action::refuse) {
    std::cerr << command.text;
    return 2;
  }

  korvo::store::configure_sqlite_library();
  korvo::ServiceConfig config = korvo::config_from_environment();
  // Folders, database and leftovers are dealt with before a port is bound, so a failure in any of
  // them ends with 1 and no client has been able to connect.
  try {
    korvo::make_data_folders_private(config);
    korvo::store::init_db(config.db());
    korvo::data_safety::remove_leftovers(config);
  } catch (const std::exception& error) {
    std::cerr << "KORVO: datubāzi neizdevās sagatavot: " << error.what() << "\n";
    return 1;
  }
  // Needs a name: a temporary would be destroyed at the end of this statement. Declared before the
  // server and after the configuration, it is destroyed after the server and before the
  // configuration.
  korvo::data_safety::AutomaticBackup daily_backup(config);

  std::optional<korvo::core::WholeNumber> port = korvo::port_from_environment();
  if (!port) {
    std::cerr << "KORVO: KORVO_PORT jābūt veselam skaitlim.\n";
    return 2;
  }
  // Zero is let through even with a minus sign, so "-0" means 0 while -1 and 65536 are refused.
  // The exit status here is 1, whereas a value that is no whole number ends with 2 above.
  if (port->beyond_64_bits || port->magnitude > 65535 || (port->negative && port->magnitude != 0)) {
    std::cerr << "KORVO: KORVO_PORT jābūt portam no 0 līdz 65535.\n";
    return 1;
  }
  // The check above leaves 0 to 65535, so the narrowing loses nothing.
  auto number = static_cast<std::uint16_t>(port->magnitude);
  std::unique_ptr<korvo::http::ThreadedServer> server;
  try {
    // The constructor binds the address, so a port in use shows up here as std::system_error. That
    // type derives from std::exception, so its handler has to stay first or bind_failure would not
    // be reached.
    server = korvo::make_server(config, number);
  } catch (const std::system_error& error) {
    std::cerr << "KORVO: serveri neizdevās palaist: " << bind_failure(error, number) << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "KORVO: serveri neizdevās palaist: " << error.what() << "\n";
    return 1;
  }
  // The address once it is bound: a client that reads it finds the server there.
  std::cout << "KORVO: http://127.0.0.1:" << server->port() << std::endl;
  try {
    // Must come before serve_forever(), which does not return until the server is stopped.
    server->stop_on_interrupt();
    server->serve_forever();
  } catch (const std::exception& error) {
    std::cerr << "KORVO: serveris apstājās kļūdas dēļ: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
