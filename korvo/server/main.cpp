// korvo-server: the HTTP service started by itself. Prepares the database,
// prints its address and serves on 127.0.0.1 (port 8765 or KORVO_PORT; 0
// lets the system choose, and the address printed names the port bound) until
// Ctrl-C.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common_core/core/integer_readers.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/config/service_config.hpp"
#include "korvo/server/data_safety/automatic_backup.hpp"
#include "korvo/server/data_safety/leftovers.hpp"
#include "korvo/server/routes/routes.hpp"
#include "korvo/server/store/init_db.hpp"

namespace {

// KORVO_PORT as a decimal whole number: white space allowed around it and a
// sign before it. `shown` is the number as the address line prints it.
struct PortValue {
  korvo::core::WholeNumber number;
  std::string shown;
};

// 8765 when KORVO_PORT is unset; nullopt when its value is no whole number.
// Whether the number is a port at all is left to the bind.
std::optional<PortValue> configured_port() {
  const char* raw = std::getenv("KORVO_PORT");
  if (!raw) return PortValue{{false, 8765, false}, "8765"};
  std::string text = korvo::text::strip(raw);
  auto number = korvo::core::read_whole_number(text);
  if (!number) return std::nullopt;
  std::string digits = text.substr(text.find_first_of("0123456789"));
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return PortValue{*number, (number->negative ? "-" : "") + digits};
}

}  // namespace

int main() {
  korvo::ServiceConfig config = korvo::config_from_environment();
  try {
    korvo::make_data_folders_private(config);
    korvo::store::init_db(config.db());
    korvo::data_safety::remove_leftovers(config);
  } catch (const std::exception& error) {
    std::cerr << "KORVO: datubāzi neizdevās sagatavot: " << error.what() << "\n";
    return 1;
  }
  korvo::data_safety::AutomaticBackup daily_backup(config);

  auto port = configured_port();
  if (!port) {
    std::cerr << "KORVO: KORVO_PORT jābūt veselam skaitlim.\n";
    return 2;
  }

  // Port 0 lets the system choose: its address is known only once bound.
  bool chosen_by_system = !port->number.negative && !port->number.beyond_64_bits && port->number.magnitude == 0;
  if (!chosen_by_system) std::cout << "KORVO: http://127.0.0.1:" << port->shown << std::endl;
  try {
    const korvo::core::WholeNumber& number = port->number;
    if (number.negative || number.beyond_64_bits || number.magnitude > 65535) {
      throw std::out_of_range("port must be 0-65535");
    }
    auto server = korvo::make_server(config, static_cast<std::uint16_t>(number.magnitude));
    if (chosen_by_system) std::cout << "KORVO: http://127.0.0.1:" << server->port() << std::endl;
    server->stop_on_interrupt();
    server->serve_forever();
  } catch (const std::exception& error) {
    std::cerr << "KORVO: serveri neizdevās palaist: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
