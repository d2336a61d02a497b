// The service's routing table and the entry that serves one request by it.
#pragma once

#include "korvo/server/http/handler.hpp"
#include "korvo/server/http/routing.hpp"
#include "korvo/server/http/server.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvo {

// Every route of the service, in the order they are tried.
const std::vector<http::Route>& route_table();

// Serves one request through the route table.
void handle_request(http::H& h);

// A threaded server on 127.0.0.1:`port` (0: a free port) serving the route table.
std::unique_ptr<http::ThreadedServer> make_server(std::uint16_t port);

}  // namespace korvo
