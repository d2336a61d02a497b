// Cookies of a request: the value of one named cookie in the Cookie header,
// and whether a request carries a cookie with a given value. Pure functions;
// safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "korvo/server/http/handler.hpp"

namespace korvo::http {

// The value of the first cookie called `name` in a Cookie header's value
// ("a=1; b=2"), or nothing when there is none. Names are compared exactly;
// blanks around pairs are skipped and a value in double quotes loses them.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name);

// Whether the request's (first) Cookie header holds the cookie `name` with
// exactly `value`. The comparison takes the same time wherever the values
// differ, so a caller cannot guess a secret value byte by byte.
bool carries_cookie(const H& h, std::string_view name, std::string_view value);
bool carries_cookie(const RequestHead& head, std::string_view name, std::string_view value);

}  // namespace korvo::http
