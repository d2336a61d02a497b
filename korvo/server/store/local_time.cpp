// Local time formatting and file times.
#include "korvo/server/store/local_time.hpp"

#include <chrono>

namespace korvo::store {

std::string local_time_text(std::time_t when, const char* format) {
  std::tm local{};
#ifdef _WIN32
  // The argument order is the reverse of localtime_r; both fill the caller's own tm, so threads
  // share no buffer.
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  char buffer[64];
  // Gives 0, hence an empty string, when the text and its terminator exceed the buffer.
  std::size_t written = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, written);
}

std::time_t to_time_t(std::filesystem::file_time_type stamp) {
  auto system = std::chrono::file_clock::to_sys(stamp);
  // Rounds down before 1970 too: -0.5 s becomes -1, not 0.
  return std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(system));
}

std::time_t modification_time(const std::filesystem::path& path) {
  return to_time_t(std::filesystem::last_write_time(path));
}

std::string now() { return local_time_text(std::time(nullptr), "%Y-%m-%dT%H:%M:%S"); }

}  // namespace korvo::store
