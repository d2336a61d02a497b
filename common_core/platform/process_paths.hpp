// The folders of this process and of its user: where the executable lies,
// the user's home, the base folder for per-user application data and the
// family's application folder under it. Read from the environment each time
// they are asked for; safe from any thread.
#pragma once

#include <filesystem>

namespace korvo::platform {

// The folder of the running executable; empty when it cannot be told.
std::filesystem::path executable_directory();

// The user's home directory: HOME, else the password database's entry.
std::filesystem::path home_directory();

// Where per-user application data goes: LOCALAPPDATA when it is set and not
// empty (the variable a Windows user has, and the one our tests and release
// procedures set), else the home directory.
std::filesystem::path per_user_data_base();

// <base>/"IZARO Product Family"/"KORVO": the program's application folder.
std::filesystem::path application_folder(const std::filesystem::path& base);

}  // namespace korvo::platform
