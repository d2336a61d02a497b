// The start-up log's failure description: the steps of the start-up that
// were under way (outermost first), then the failure's kind and message and
// those of the failures that caused it.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace korvo::desktop {

// The start-up steps under way, kept for the failure description.
class StepTrace {
 public:
  // Marks a step as under way for the life of the returned guard.
  class Guard {
   public:
    Guard(StepTrace& trace, std::string step);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    StepTrace& trace_;
  };

  Guard step(std::string name) { return Guard(*this, std::move(name)); }
  // The steps that were under way when the last failure began.
  const std::vector<std::string>& failed_steps() const { return failed_; }

 private:
  std::vector<std::string> open_;
  std::vector<std::string> failed_;
};

// "Kind: message" of a failure, the kind being the exception's type.
std::string describe_failure(const std::exception_ptr& failure);

// The whole text of the start-up log for `failure`.
std::string startup_failure_report(const std::exception_ptr& failure, const StepTrace& trace);

// Writes `text` as the start-up log, replacing an earlier one.
void write_startup_log(const std::filesystem::path& log, const std::string& text);

}  // namespace korvo::desktop
