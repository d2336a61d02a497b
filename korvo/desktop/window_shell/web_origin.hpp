// Origins of web addresses, the unit by which a window decides which pages
// it shows and which pages may reach its script bridge.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvo::desktop {

// The origin of an http or https address as "scheme://host:port", scheme
// and host lower-cased and the port always written (80 and 443 by default).
// Nothing for other schemes and for addresses that cannot be read.
std::optional<std::string> web_origin(std::string_view url);

// Whether `url` lies on `origin` (a value of web_origin).
bool same_origin(std::string_view url, const std::string& origin);

}  // namespace korvo::desktop
