// Suggested names and extensions of the bridge's saves.
#include "korvo/desktop/bridge/save_names.hpp"

#include <cctype>

#include "common_core/core/text.hpp"

namespace korvo::desktop {
namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    // The casts matter: tolower is undefined for negative values other than EOF, which bytes of
    // UTF-8 text can be where char is signed.
    if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(suffix[i]))) {
      return false;
    }
  }
  return true;
}

bool is_empty_value(const json::Json& value) {
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number_integer()) return value.get<long long>() == 0;
  if (value.is_number_unsigned()) return value.get<unsigned long long>() == 0;
  if (value.is_number_float()) return value.get<double>() == 0.0;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  return value.empty();  // arrays and objects
}

// Relies on is_empty_value having been asked first; a false passed here would come out as "True".
std::string as_text(const json::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return "True";  // only true reaches here
  if (value.is_number_float()) return json::format_float(value.get<double>());
  return json::dump_api(value);
}

bool is_forbidden(char c) {
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string pdf_suggested_name(const json::Json& document_id) {
  std::string raw = is_empty_value(document_id) ? std::string("KORVO") : as_text(document_id);
  std::string cleaned;
  // True while the previous character was a forbidden one, so "a/:b" gives "a-b". A dash already
  // in the text does not count as part of a run: "a-/b" gives "a--b".
  bool in_run = false;
  for (char c : raw) {
    if (is_forbidden(c)) {
      if (!in_run) cleaned += '-';
      in_run = true;
    } else {
      cleaned += c;
      in_run = false;
    }
  }
  // Stripping comes after the replacement, so a text of blanks ends as "KORVO.pdf", but "///" has
  // already become "-" and gives "-.pdf".
  std::string name = text::strip(cleaned);
  if (name.empty()) name = "KORVO";
  if (!ends_with_ignoring_case(name, ".pdf")) name += ".pdf";
  return name;
}

std::string export_suggested_name(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  // The stamp takes 15 characters for a four-digit year, well within the buffer.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string("korvo-export-") + stamp + ".json";
}

std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension) {
  // The extension starts at the last dot of the file name, and a leading dot alone does not count:
  // a file named just ".pdf" has none and becomes ".pdf.pdf".
  std::string own = path.extension().string();
  if (own.size() == extension.size() && ends_with_ignoring_case(own, extension)) return path;
  std::filesystem::path extended = path;
  // Appends to the name without a separator, where /= would add a path component and
  // replace_extension would drop the ".txt" of "report.txt".
  extended += std::string(extension);
  return extended;
}

}  // namespace korvo::desktop
