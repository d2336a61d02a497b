// Local time as text (record time stamps, backup names) and file times.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace korvo::store {

// The local time to the second, as YYYY-MM-DDTHH:MM:SS.
std::string now();

// `when` in local time, written with the strftime `format`.
std::string local_time_text(std::time_t when, const char* format);

// The modification time of a file as seconds since the epoch (the fraction
// dropped). Throws std::filesystem::filesystem_error.
std::time_t modification_time(const std::filesystem::path& path);

// A file-system time as seconds since the epoch (the fraction dropped).
std::time_t to_time_t(std::filesystem::file_time_type stamp);

}  // namespace korvo::store
