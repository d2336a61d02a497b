// The folders of this process and of its user: where the executable lies,
// the user's home, the base folder for per-user application data and the
// family's application folder under it. Read from the environment each time
// they are asked for; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace korvo::platform {

// The file the install rules put beside the installed programs: it marks
// their folder as the system's, holding every file they use (and no user's
// data).
inline constexpr std::string_view INSTALLED_MARK = "korvo-installed";

// The file the build writes at the top of its build tree: one line naming
// the source tree, where programs run from the build tree find the files
// they would have beside them once installed.
inline constexpr std::string_view SOURCE_TREE_MARK = "korvo-source-tree";

// The folder of the running executable; empty when it cannot be told.
std::filesystem::path executable_directory();

// The source tree of a program that runs from its build tree: the path
// that SOURCE_TREE_MARK names in the executable's folder or the nearest
// folder above it. Nothing for an installed program (INSTALLED_MARK beside
// it): that one uses only its own files.
std::optional<std::filesystem::path> build_source_tree();

// The user's home directory: HOME, else the password database's entry.
std::filesystem::path home_directory();

// Where per-user application data goes: LOCALAPPDATA when it is set and not
// empty (the variable a Windows user has, and the one our tests and release
// procedures set), else the home directory.
std::filesystem::path per_user_data_base();

// <base>/"IZARO Product Family"/"KORVO": the program's application folder.
std::filesystem::path application_folder(const std::filesystem::path& base);

}  // namespace korvo::platform
