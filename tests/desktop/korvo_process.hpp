// Running the built korvo program as a child process with an environment
// of the test's making, and laying out a packaged copy of it in a folder.
#pragma once

#include <sys/types.h>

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

// A child process running `program` with `arguments` and the current
// environment changed by `changes`; killed when destroyed still running.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const Environment& changes);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  pid_t pid() const { return pid_; }
  // Waits for the end, killing it after `limit`.
  Finished finish(std::chrono::seconds limit);

 private:
  pid_t pid_ = -1;
  std::string log_;
};

// The X window of process `pid` titled `title` once it shows (xdotool's
// id), or empty after `limit`.
std::string window_of(pid_t pid, const std::string& title, std::chrono::seconds limit);

// How many distinct colours the screen shows inside the X window `window`,
// below its top `skip_rows` rows (every 4th pixel of every 4th row): 1 for
// a plain fill, dozens for a page with text; 0 when it cannot be read.
std::size_t colours_shown(const std::string& window, int skip_rows);

// Focuses the X window `window` and types `keys` (xdotool key names).
void send_keys(const std::string& window, const std::string& keys);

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
