// Local time as text, for file names and time stamps of the data-safety
// routines.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace korvo::data_safety {

// `when` in local time, written with the strftime `format`.
std::string local_time_text(std::time_t when, const char* format);

// The modification time of a file as seconds since the epoch (the fraction
// dropped). Throws std::filesystem::filesystem_error.
std::time_t modification_time(const std::filesystem::path& path);

// A file-system time as seconds since the epoch (the fraction dropped).
std::time_t to_time_t(std::filesystem::file_time_type stamp);

}  // namespace korvo::data_safety
