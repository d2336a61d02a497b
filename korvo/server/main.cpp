// korvo-server: the HTTP service started by itself. Prepares the database,
// prints its address and serves on 127.0.0.1 (port 8765 or KORVO_PORT) until
// Ctrl-C.
#include "korvo/server/http/handler.hpp"
#include "korvo/server/routes/routes.hpp"
#include "korvo/server/store/init_db.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

namespace {

// KORVO_PORT as a decimal whole number with blanks allowed around it.
std::optional<std::uint16_t> configured_port() {
  const char* raw = std::getenv("KORVO_PORT");
  if (!raw) return 8765;
  auto value = korvo::http::parse_content_length(raw);
  if (!value || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

}  // namespace

int main() {
  try {
    korvo::store::init_db();
  } catch (const std::exception& error) {
    std::cerr << "KORVO: datubāzi neizdevās sagatavot: " << error.what() << "\n";
    return 1;
  }

  auto port = configured_port();
  if (!port) {
    std::cerr << "KORVO: KORVO_PORT jābūt veselam skaitlim no 0 līdz 65535.\n";
    return 2;
  }

  std::cout << "KORVO: http://127.0.0.1:" << *port << std::endl;
  try {
    auto server = korvo::make_server(*port);
    server->stop_on_interrupt();
    server->serve_forever();
  } catch (const std::exception& error) {
    std::cerr << "KORVO: serveri neizdevās palaist: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
