// Resolving a static path and checking that it stays in the static folder.
#include "korvo/server/pages/static_path.hpp"

#include <system_error>

namespace korvo::pages {

namespace fs = std::filesystem;

namespace {

// The request's bytes as a path: UTF-8 where the system's paths are wide,
// the bytes themselves elsewhere.
fs::path path_from_request(std::string_view rest) {
#ifdef _WIN32
  return fs::path(std::u8string(rest.begin(), rest.end()));
#else
  return fs::path(std::string(rest));
#endif
}

}  // namespace

std::optional<fs::path> resolve_static(const fs::path& static_dir, std::string_view rest) {
  if (rest.empty() || rest.find('\0') != std::string_view::npos) return std::nullopt;
  std::error_code error;
  fs::path base = fs::canonical(static_dir, error);
  if (error) return std::nullopt;
  // An absolute or drive-letter `rest` replaces the base here; the check
  // below turns that away like any other way out.
  fs::path resolved = fs::weakly_canonical(base / path_from_request(rest), error);
  if (error) return std::nullopt;

  fs::path relative = resolved.lexically_relative(base);
  if (relative.empty() || relative == ".") return std::nullopt;
  if (*relative.begin() == "..") return std::nullopt;
  if (relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
  return resolved;
}

}  // namespace korvo::pages
