// Where the service's files lie: the resource directory (index page and
// static files) and the data directory (database and backups).
//
// The locations are worked out once, on first use, from the environment:
// with IZARO_DESKTOP exactly "1" the data lives under
// <LOCALAPPDATA or home>/IZARO Product Family/KORVO, otherwise in the resource
// directory itself. Reading them is safe from any thread; changing them is
// meant for start-up, before the server serves.
#pragma once

#include <filesystem>

namespace korvo::store {

struct Locations {
  std::filesystem::path root;        // ROOT: index.html and static/
  std::filesystem::path data_root;   // DATA_ROOT
  std::filesystem::path db;          // DB: DATA_ROOT/data/korvo.db
  std::filesystem::path backups;     // BACKUPS: DATA_ROOT/backups
  std::filesystem::path static_dir;  // STATIC: ROOT/static
};

// A copy of the current locations.
Locations locations();

// Points ROOT and STATIC at another resource directory; the data directory
// stays as it was (the desktop launcher does this before serving).
void set_resource_root(const std::filesystem::path& root);

// Replaces all locations: ROOT at `root`, the data under `data_root`. Used by
// tests and tools that run the service over a data directory of their own.
void use_locations(const std::filesystem::path& root, const std::filesystem::path& data_root);

// The locations as the environment gives them (without changing the current ones).
Locations locations_from_environment();

// The resource directory of this program: the executable's own folder when it
// holds "index.html" and "static" (a packaged program), else the product
// folder of the source tree it was built from.
std::filesystem::path default_resource_root();

}  // namespace korvo::store
