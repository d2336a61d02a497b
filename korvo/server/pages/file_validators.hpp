// What lets a browser keep the page's files: an entity tag made from a
// file's bytes, the client's "is my copy still current?" question, and how
// long each file may be kept. A file keeps its tag as long as its bytes do,
// so a changed file is sent again at the next request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvo::pages {

// A strong entity tag of `bytes` (quoted): their length and two checksums.
std::string entity_tag(std::string_view bytes);

// The tag of the same bytes sent gzip-compressed.
std::string compressed_tag(std::string_view tag);

// True when an If-None-Match value names `tag` (or is "*"): the client's
// copy is current. Weak tags ("W/...") compare by their value.
bool client_has_current_copy(const std::optional<std::string>& if_none_match, std::string_view tag);

// The Cache-Control of a page file by its path: a vendored library whose
// folder carries its version ("/static/vendor/<name>-<version>/...")
// never changes under its name and is kept for a year; every other file is
// kept but asked about before each use.
std::string_view cache_control_for(std::string_view path);

}  // namespace korvo::pages
