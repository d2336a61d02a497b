// Where the desktop program finds its own files and keeps the user's: the
// application folder (data, backups and the start-up log), the resource
// directory (index page and static files) and the page-composition folder
// common_core (the window icon among its brand images).
#pragma once

#include <filesystem>

#include "korvo/desktop/window_shell/window_shell.hpp"
#include "korvo/server/config/service_config.hpp"

namespace korvo::desktop {

// <per-user data base>/IZARO Product Family/KORVO.
std::filesystem::path application_folder(const WindowShell& shell);

// The resource directory: the service's own choice (default_resource_root):
// the packaged program's folder, or the source tree's product folder for a
// program run from its build tree.
std::filesystem::path resource_directory();

// The window icon: brand/windows/izaro-family.ico in the service's
// page-composition folder.
std::filesystem::path window_icon(const ServiceConfig& config);

}  // namespace korvo::desktop
