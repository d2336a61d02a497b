// Finding the programs a test needs on PATH, and whether CI runs the tests.
#include "tests/support/needed_programs.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace korvo::testing {
namespace {

bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset PATH is treated as an empty one: the loop has no folder to try and the program counts
  // as missing.
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty entry, as between the colons of "/bin::/usr/bin", stands for the current directory
    // by POSIX convention.
    std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

std::string missing_programs(std::initializer_list<std::string> names) {
  std::string missing;
  for (const auto& name : names) {
    if (on_path(name)) continue;
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  return missing;
}

bool running_in_ci() { return std::getenv("CI") != nullptr; }

}  // namespace korvo::testing
