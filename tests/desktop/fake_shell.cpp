// The display-less window shell of the bridge's tests.
#include "tests/desktop/fake_shell.hpp"

#include <fstream>

namespace korvo::testing {
namespace {

// Plays a window's save dialogs and PDF printing from a script. The ControlMode set on a window
// passes by copy to the control and on to its print job, so a later set_control reaches only
// controls fetched afterwards. Requested print paths travel back through a reference into the
// window's own list, so a control must not be used once its window is gone. UI steps and the
// background function are called directly, before the call that received them returns.
class FakeJob : public desktop::PdfPrintJob {
 public:
  FakeJob(ControlMode mode, std::filesystem::path output) : mode_(mode), output_(std::move(output)) {}
  bool wait() override {
    if (mode_ == ControlMode::job_throws) throw desktop::ShellError("Printer not found");
    if (mode_ == ControlMode::job_false) return false;
    // The temporary stream closes at the end of this statement, so the content is flushed before
    // success is reported.
    std::ofstream(output_, std::ios::binary) << "%PDF-1.4 fake\n";
    return true;
  }

 private:
  ControlMode mode_;
  std::filesystem::path output_;
};

class FakeControl : public desktop::WebControl {
 public:
  FakeControl(ControlMode mode, std::vector<std::filesystem::path>& printed) : mode_(mode), printed_(printed) {}
  bool core_ready() const override { return mode_ != ControlMode::not_ready; }
  std::shared_ptr<desktop::PdfPrintJob> start_pdf_print(const std::filesystem::path& output,
                                                        const std::optional<desktop::PrintPage>&) override {
    // Recorded before the mode is looked at, so an attempt that yields no job still counts as a
    // requested print.
    printed_.push_back(output);
    if (mode_ == ControlMode::no_job) return nullptr;
    return std::make_shared<FakeJob>(mode_, output);
  }

 private:
  ControlMode mode_;
  std::vector<std::filesystem::path>& printed_;
};

}  // namespace

std::optional<std::filesystem::path> FakeWindow::save_file_dialog(const std::string& suggested_name,
                                                                  const std::vector<std::string>& file_types,
                                                                  const desktop::FinalPath& final_path) {
  dialogs_.push_back({suggested_name, file_types});
  // An exhausted script acts like a scripted cancel; the call is already recorded by then.
  if (answers_.empty()) return std::nullopt;
  auto answer = answers_.front();
  answers_.pop_front();
  // A cancelled answer has no path to finalize, so final_path runs only for a chosen one.
  if (answer && final_path) return final_path(*answer);
  return answer;
}

void FakeWindow::run_on_ui_thread(const std::function<void()>& step) {
  ++ui_steps_;
  step();
}

std::shared_ptr<desktop::WebControl> FakeWindow::web_control() {
  if (mode_ == ControlMode::none) return nullptr;
  return std::make_shared<FakeControl>(mode_, printed_);
}

std::shared_ptr<desktop::Window> FakeShell::create_window(const desktop::WindowSettings& settings) {
  auto window = std::make_shared<FakeWindow>(settings);
  created.push_back(window);
  return window;
}

void FakeShell::start(const desktop::LoopSettings& settings) {
  // Recorded first, so the background function can already find its own loop settings in the list.
  started.push_back(settings);
  if (settings.background) settings.background();
}

std::vector<std::shared_ptr<desktop::Window>> FakeShell::windows() {
  std::vector<std::shared_ptr<desktop::Window>> open;
  for (auto& window : created) {
    // Closed windows stay in the creation list for tests to inspect and are only filtered out
    // here.
    if (!window->closed()) open.push_back(window);
  }
  return open;
}

}  // namespace korvo::testing
