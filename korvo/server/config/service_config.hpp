// The one configuration of a running service: where its files lie. It is
// built once, by korvo-server's main from the environment and by the desktop
// launcher from the program's own folders, and handed to the routes; nothing
// changes it afterwards, so any thread may read it.
//
// The environment variables a user configures the service with are read
// here and only here: KORVO_PORT (the port of korvo-server), IZARO_DESKTOP ("1": the data lives in the user's
// application folder, <LOCALAPPDATA or home>/IZARO Product Family/KORVO;
// anything else: in the resource directory itself). An installed program
// never writes beside its executable: when the resource directory is an
// installed one (it holds INSTALLED_MARK, or this user cannot write it),
// the data lives in the user's application folder as with IZARO_DESKTOP.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common_core/core/integer_readers.hpp"
#include "common_core/platform/process_paths.hpp"

namespace korvo {

struct ServiceConfig {
  std::filesystem::path resource_root;  // ROOT: index.html and static/
  std::filesystem::path data_root;      // DATA_ROOT: data/, backups/ and automatic-backups/
  std::filesystem::path assets_root;    // ASSETS: shared/ and brand/ of the page composition

  std::filesystem::path db() const { return data_root / "data" / "korvo.db"; }
  // The user's archives and the safety backups of restores and imports.
  std::filesystem::path backups() const { return data_root / "backups"; }
  // The archives the service makes by itself each day, and prunes.
  std::filesystem::path automatic_backups() const { return data_root / "automatic-backups"; }
  std::filesystem::path static_dir() const { return resource_root / "static"; }
};

// Makes the folders of `config`'s data for the owner alone: the database,
// backups and automatic backups folders (created when missing, 0700), the
// data directory itself when it is one of its own (not the resource
// directory beside the program's files), and the files directly in them
// (0600), so that no other account on the computer reads a customer's
// details. Folders and files of another owner stay as they are. Call it at
// start-up, before the database preparation. Throws korvo::Error with the
// platform's text when a folder cannot be made.
void make_data_folders_private(const ServiceConfig& config);

// The resource directory of this program: the executable's own folder when it
// holds "index.html" and "static" (a packaged program), else the product
// folder of the source tree of a program that runs from its build tree
// (platform::build_source_tree), else the executable's own folder: an
// installed program never looks anywhere else, even for missing files.
std::filesystem::path default_resource_root();

// The file that marks the installed program's folder as the system's, where
// no user's data belongs.
inline constexpr std::string_view INSTALLED_MARK = platform::INSTALLED_MARK;

// Whether `resource_root` is an installed program's folder: it holds
// INSTALLED_MARK, or it exists and this process may not write into it.
bool is_installed_layout(const std::filesystem::path& resource_root);

// The data directory the environment asks for, beside a service whose
// resource directory is `resource_root`: the user's application folder with
// IZARO_DESKTOP "1" or for an installed layout, else the resource directory.
std::filesystem::path data_root_from_environment(const std::filesystem::path& resource_root);

// The configuration of a service started by itself: the program's resource
// and assets folders, and the data directory the environment asks for.
ServiceConfig config_from_environment();

// The port a service started by itself serves on: KORVO_PORT as a decimal
// whole number (white space allowed around it and a sign before it), 8765
// when it is unset; nullopt when its value is no whole number. Whether the
// number is a port is left to the caller.
std::optional<core::WholeNumber> port_from_environment();

}  // namespace korvo
