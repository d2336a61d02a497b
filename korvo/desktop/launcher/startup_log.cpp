// Describing a start-up failure for the start-up log.
#include "korvo/desktop/launcher/startup_log.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <typeinfo>

namespace korvo::desktop {
namespace {

// The demangled name is allocated with malloc, hence std::free as the deleter. A name that cannot
// be demangled is used as it stands.
std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

// Describes the exception being handled now, with the chain of its causes.
void describe_current(std::string& out) {
  // Works only inside a catch block: it reads the type of the exception in hand, then rethrows it
  // to reach its message. Each nested cause is described by a recursive call from its own handler;
  // one that is no std::exception gives its type alone and ends the chain.
  const std::type_info* type = abi::__cxa_current_exception_type();
  std::string kind = type ? demangle(type->name()) : "unknown";
  try {
    throw;
  } catch (const std::exception& error) {
    out += kind + ": " + error.what();
    try {
      std::rethrow_if_nested(error);
    } catch (...) {
      out += "\ncaused by ";
      describe_current(out);
    }
  } catch (...) {
    out += kind;
  }
}

}  // namespace

StepTrace::Guard::Guard(StepTrace& trace, std::string step) : trace_(trace) { trace_.open_.push_back(std::move(step)); }

// Guards unwind from the inside out. With "desktop start-up" and "init_db" open, the inner guard
// saves both; the outer one then finds one open step against two saved and leaves the list alone.
StepTrace::Guard::~Guard() {
  // Leaving a step by a failure: the innermost unwinding keeps the chain.
  if (std::uncaught_exceptions() > 0 && trace_.failed_.size() < trace_.open_.size()) trace_.failed_ = trace_.open_;
  trace_.open_.pop_back();
}

std::string describe_failure(const std::exception_ptr& failure) {
  if (!failure) return "unknown";
  std::string out;
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    describe_current(out);
  }
  return out;
}

std::string startup_failure_report(const std::exception_ptr& failure, const StepTrace& trace) {
  std::string text = "KORVO desktop start-up failed\nSteps under way (outermost first):\n";
  for (const auto& step : trace.failed_steps()) text += "  " + step + "\n";
  text += describe_failure(failure) + "\n";
  return text;
}

void write_startup_log(const std::filesystem::path& log, const std::string& text) {
  std::ofstream out(log, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace korvo::desktop
