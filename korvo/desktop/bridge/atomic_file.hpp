// Replacing a file that the user keeps in one atomic step: the new content
// goes to an exclusively created temporary file in the same folder, is
// flushed to the storage device, and is renamed onto the target.
#pragma once

#include <filesystem>
#include <string_view>

namespace korvo::desktop {

// Writes `content` to `target` through a temporary file whose name begins
// with `temp_prefix`, replacing an existing target at once. Throws
// std::system_error; the target is then as before and no temporary file
// is left.
void replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             std::string_view temp_prefix);

}  // namespace korvo::desktop
