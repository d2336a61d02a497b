// Child processes of the desktop program's tests.
#include "tests/desktop/korvo_process.hpp"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

// Runs child programs under an adjusted environment and inspects or drives their windows on the X
// display. Constructing a RunningProgram starts the child with its output going to a temporary
// file; finish then waits, reads that file back and deletes it. The window helpers run xdotool
// through the same path, by way of run_program and a shell. A window id from window_of is what
// colours_shown and send_keys expect.
extern char** environ;

namespace korvo::testing {

namespace fs = std::filesystem;

fs::path korvo_binary() { return fs::path(KORVO_DESKTOP_BINARY); }

fs::path app_folder(const fs::path& base) { return base / "IZARO Product Family" / "KORVO"; }

RunningProgram::RunningProgram(const fs::path& program, const std::vector<std::string>& arguments,
                               const Environment& changes) {
  std::map<std::string, std::string> variables;
  // The child inherits this process's environment, with the changes laid over it: a value sets or
  // replaces a variable, an empty optional removes it.
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : variables) env_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers lead into the strings themselves, so the vector must be complete first; growing
  // it later could move them. The closing null marks the end of the list for posix_spawn, as it
  // does for the arguments below.
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_texts{program.string()};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : argv_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  // Output goes to a file: the engine's helper processes may keep a pipe open after the program ended.
  char log_name[] = "/tmp/korvo-test-output-XXXXXX";
  int log_fd = mkstemp(log_name);
  if (log_fd < 0) throw std::runtime_error("mkstemp");
  log_ = log_name;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams share one open file and its offset, so standard output and errors land in the
  // order written instead of overwriting each other.
  posix_spawn_file_actions_adddup2(&actions, log_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
  int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(log_fd);
  // posix_spawn returns its error directly. A throwing constructor gets no destructor call, so the
  // log must be removed here.
  if (spawned != 0) {
    unlink(log_name);
    throw std::runtime_error("cannot start " + program.string());
  }
}

RunningProgram::~RunningProgram() {
  // A child nobody finished is stopped with no time allowance, so it does not outlive its object.
  if (pid_ > 0) finish(std::chrono::seconds(0));
}

Finished RunningProgram::finish(std::chrono::seconds limit) {
  Finished finished;
  // A second call finds the pid cleared and gets a default result, not the earlier output.
  if (pid_ <= 0) return finished;
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // With WNOHANG, zero means the child is still running, so the loop polls every 20 ms until it
  // ends or the deadline passes.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // Reaps the killed child, which would otherwise remain as a zombie.
      waitpid(pid_, &status, 0);
      finished.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A reaped pid may be reused by the system, so it is forgotten here to keep the destructor from
  // signalling a stranger.
  pid_ = -1;
  {
    std::ifstream in(log_, std::ios::binary);
    finished.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  unlink(log_.c_str());
  // Only a normal exit sets the status: exit(3) gives 3, while a timeout or death by signal leaves
  // the default.
  if (!finished.timed_out && WIFEXITED(status)) finished.exit_status = WEXITSTATUS(status);
  return finished;
}

Finished run_program(const fs::path& program, const std::vector<std::string>& arguments, const Environment& changes,
                     std::chrono::seconds limit) {
  return RunningProgram(program, arguments, changes).finish(limit);
}

std::string window_of(pid_t pid, const std::string& title, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The title sits inside a quoted, anchored pattern: it must contain no single quote, and regular
  // expression characters in it keep their special meaning.
  std::string search =
      "xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title + "$' 2>/dev/null";
  while (std::chrono::steady_clock::now() < deadline) {
    // Each attempt has its own limit of 10 seconds, so a slow search can run past the caller's
    // deadline.
    Finished found = run_program("/bin/sh", {"-c", search + " | head -n 1"}, {}, std::chrono::seconds(10));
    std::string id = found.output.substr(0, found.output.find('\n'));
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

std::size_t colours_shown(const std::string& window, int skip_rows) {
  // Where the window lies on the screen, as xdotool's shell lines tell it.
  Finished where =
      run_program("/bin/sh", {"-c", "xdotool getwindowgeometry --shell " + window}, {}, std::chrono::seconds(10));
  std::map<std::string, int> place;
  std::stringstream lines(where.output);
  for (std::string line; std::getline(lines, line);) {
    auto equals = line.find('=');
    // A line such as WIDTH=800 becomes the entry WIDTH with 800.
    if (equals != std::string::npos) place[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
  }
  // Keys missing after a failed query read as 0, so an unknown window counts as showing no
  // colours.
  if (place["WIDTH"] <= 0 || place["HEIGHT"] <= skip_rows) return 0;
  // The screen itself is read, as the user sees it (no window manager
  // covers it on the tests' display).
  static const bool opened = gdk_init_check(nullptr, nullptr);
  GdkWindow* root = opened ? gdk_get_default_root_window() : nullptr;
  if (!root) return 0;
  GdkPixbuf* image =
      gdk_pixbuf_get_from_window(root, place["X"], place["Y"] + skip_rows, place["WIDTH"], place["HEIGHT"] - skip_rows);
  if (!image) return 0;
  std::set<std::uint32_t> colours;
  int channels = gdk_pixbuf_get_n_channels(image);
  int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  // Samples every fourth pixel both ways: an 800 by 600 window with 40 rows skipped gives 200 by
  // 140 points. A colour found only between them is not counted.
  for (int y = 0; y < gdk_pixbuf_get_height(image); y += 4) {
    for (int x = 0; x < gdk_pixbuf_get_width(image); x += 4) {
      // Rows may be padded, so the row offset uses the stride and not width times channels.
      const guchar* at = pixels + std::ptrdiff_t{y} * stride + std::ptrdiff_t{x} * channels;
      // Packs red, green and blue into one number, 255, 128, 0 becoming 0xFF8000; alpha is
      // ignored.
      colours.insert(std::uint32_t{at[0]} << 16 | std::uint32_t{at[1]} << 8 | at[2]);
    }
  }
  g_object_unref(image);
  return colours.size();
}

void send_keys(const std::string& window, const std::string& keys) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a new window takes keys once settled
  // The keys are unquoted on purpose of splitting: several names separated by spaces become
  // separate key presses. If focusing fails, none are sent.
  run_program("/bin/sh", {"-c", "xdotool windowfocus --sync " + window + " && xdotool key --delay 100 " + keys}, {},
              std::chrono::seconds(30));
}

fs::path package_copy(const fs::path& folder, const std::optional<std::string>& index_html) {
  // Creates the program folder itself as well, which the copy below needs.
  fs::create_directories(folder / "static");
  fs::path program = folder / "korvo";
  fs::copy_file(korvo_binary(), program, fs::copy_options::overwrite_existing);
  // Without a text, no index file is written and one already there stays; an empty text still
  // writes an empty file.
  if (index_html) std::ofstream(folder / "index.html", std::ios::binary) << *index_html;
  return program;
}

}  // namespace korvo::testing
