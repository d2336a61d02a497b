// Running the built korvo program as a child process with an environment
// of the test's making, and laying out a packaged copy of it in a folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvo::testing {

// The korvo program of this build.
std::filesystem::path korvo_binary();

// Environment changes: a value sets the variable, nothing removes it.
using Environment = std::map<std::string, std::optional<std::string>>;

struct Finished {
  int exit_status = -1;  // -1 when killed or timed out
  bool timed_out = false;
  std::string output;  // standard output and error together
};

// Runs `program` with `arguments` and the current environment changed by
// `changes`; kills it after `limit`.
Finished run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const Environment& changes, std::chrono::seconds limit);

// A packaged layout in `folder`: a copy of the korvo program and an empty
// "static" folder, plus "index.html" with `index_html` unless it is
// nothing. Gives the copied program.
std::filesystem::path package_copy(const std::filesystem::path& folder, const std::optional<std::string>& index_html);

// The application folder under a per-user data base.
std::filesystem::path app_folder(const std::filesystem::path& base);

}  // namespace korvo::testing
