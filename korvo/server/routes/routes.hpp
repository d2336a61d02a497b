// The service's routing table and the entry that serves one request by it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvo/server/config/service_config.hpp"
#include "korvo/server/http/handler.hpp"
#include "korvo/server/http/routing.hpp"
#include "korvo/server/http/server.hpp"

namespace korvo {

// Every route of the service over `config`, in the order they are tried.
// The routes keep a reference to `config`: it must outlive them.
std::vector<http::Route> route_table(const ServiceConfig& config);

// What every request must carry to be served: the cookie `cookie_name` with
// `value`. The desktop program gives its window such a secret of its run, so
// that other accounts of the same computer cannot use the loopback server.
struct RequestSecret {
  std::string cookie_name;
  std::string value;
};

// The text of a refused "/api/" request (403).
inline constexpr const char* NO_SECRET_MESSAGE = "Pieprasījums atteikts: to drīkst sūtīt tikai KORVO programmas logs.";

// A threaded server on 127.0.0.1:`port` (0: a free port) serving the route
// table over `config` (which the server keeps). With a `secret`, a request
// without it is refused with 403 before any route runs: an "/api/" path
// with the error response NO_SECRET_MESSAGE, any other with the error page.
std::unique_ptr<http::ThreadedServer> make_server(ServiceConfig config, std::uint16_t port,
                                                  const std::optional<RequestSecret>& secret = std::nullopt);

}  // namespace korvo
