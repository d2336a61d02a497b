// A small HTTP client for the desktop program's own server: one GET over a
// new connection to a plain "http://host:port/path" address, with a time
// limit for the whole exchange.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace korvo::desktop {

struct HttpAnswer {
  int status = 0;
  std::string body;
};

// No answer came: the address could not be read, the connection failed,
// the time ran out, or the answer was not HTTP.
class HttpFailure : public std::runtime_error {
 public:
  explicit HttpFailure(const std::string& message) : std::runtime_error(message) {}
};

// GETs `url` and gives the answer's status and body, whatever the status.
// A `cookie` that is not empty goes with the request as its Cookie header
// (the desktop program's own server asks for its run's secret so).
// Throws HttpFailure.
HttpAnswer http_get(const std::string& url, std::chrono::milliseconds timeout, const std::string& cookie = "");

}  // namespace korvo::desktop
