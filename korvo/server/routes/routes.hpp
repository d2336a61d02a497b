// The service's routing table and the entry that serves one request by it.
#pragma once

#include <cstdint>
#include <memory>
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

// A threaded server on 127.0.0.1:`port` (0: a free port) serving the route
// table over `config` (which the server keeps).
std::unique_ptr<http::ThreadedServer> make_server(ServiceConfig config, std::uint16_t port);

}  // namespace korvo
