// A window shell without a display for the bridge's tests: a window whose
// save dialog answers from a script and whose browser control and print job
// behave as each test sets them up. It runs UI steps on the calling thread.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "korvo/desktop/window_shell/window_shell.hpp"

namespace korvo::testing {

using desktop::Json;

// How the fake browser control behaves.
enum class ControlMode {
  none,        // the window has no control
  not_ready,   // the control's engine is not set up
  no_job,      // no print starts
  job_false,   // the print ends without a file
  job_throws,  // the print fails with a message
  writes_pdf,  // the print writes a small file and succeeds
};

struct DialogCall {
  std::string suggested_name;
  std::vector<std::string> file_types;
};

class FakeWindow : public desktop::Window {
 public:
  explicit FakeWindow(desktop::WindowSettings settings = {}) : settings_(std::move(settings)) {}

  // The next dialog answers this (nothing: the user cancels).
  void answer_dialog(std::optional<std::filesystem::path> chosen) { answers_.push_back(std::move(chosen)); }
  void set_control(ControlMode mode) { mode_ = mode; }
  // What geometry() reports, as if the user had moved the window there.
  void set_geometry(std::optional<desktop::WindowGeometry> geometry) { geometry_ = geometry; }

  const std::vector<DialogCall>& dialogs() const { return dialogs_; }
  const std::vector<std::filesystem::path>& printed() const { return printed_; }
  int ui_steps() const { return ui_steps_; }

  const desktop::WindowSettings& settings() const override { return settings_; }
  Json evaluate_js(const std::string&) override { return Json(); }
  std::string current_url() override { return settings_.url; }
  void close() override { closed_ = true; }
  void request_close() override { closed_ = true; }
  void present(const std::string&) override {}
  std::optional<desktop::WindowGeometry> geometry() const override { return geometry_; }
  // Gives the final path of the scripted answer, as a real dialog does.
  std::optional<std::filesystem::path> save_file_dialog(const std::string& suggested_name,
                                                        const std::vector<std::string>& file_types,
                                                        const desktop::FinalPath& final_path) override;
  void run_on_ui_thread(const std::function<void()>& step) override;
  std::shared_ptr<desktop::WebControl> web_control() override;

  bool closed() const { return closed_; }

 private:
  desktop::WindowSettings settings_;
  std::deque<std::optional<std::filesystem::path>> answers_;
  std::vector<DialogCall> dialogs_;
  std::vector<std::filesystem::path> printed_;
  ControlMode mode_ = ControlMode::writes_pdf;
  std::optional<desktop::WindowGeometry> geometry_;
  int ui_steps_ = 0;
  bool closed_ = false;
};

class FakeShell : public desktop::WindowShell {
 public:
  std::shared_ptr<desktop::Window> create_window(const desktop::WindowSettings& settings) override;
  void start(const desktop::LoopSettings& settings) override;
  std::vector<std::shared_ptr<desktop::Window>> windows() override;
  desktop::WebEngine native_engine() const override { return desktop::WebEngine::platform_default; }
  void set_app_user_model_id(const std::string&) override {}
  std::filesystem::path per_user_data_base() const override { return "/nonexistent"; }
  std::filesystem::path save_folder() const override { return "/nonexistent"; }
  // Records the message and answers the next of `message_answers` (none left: closed).
  std::optional<std::size_t> show_message(const desktop::MessageDialog& message) override {
    messages.push_back(message);
    if (message_answers.empty()) return std::nullopt;
    auto answer = message_answers.front();
    message_answers.pop_front();
    return answer;
  }

  std::vector<std::shared_ptr<FakeWindow>> created;
  std::vector<desktop::LoopSettings> started;
  std::vector<desktop::MessageDialog> messages;
  std::deque<std::optional<std::size_t>> message_answers;
};

}  // namespace korvo::testing
