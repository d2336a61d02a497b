// Text helpers of the page composition: reading template and configuration
// files, replacing placeholders, and the HTML escaping of the footer values.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvo::visual {

// The whole file as bytes. Throws korvo::Error when it is missing, is not a
// regular file or cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

// The file as UTF-8 text with every line ending ("\r\n" or a lone "\r")
// turned into a single "\n". Throws korvo::Error as read_file_bytes does,
// and when the bytes are not valid UTF-8.
std::string read_text_file(const std::filesystem::path& path);

// `text` with every occurrence of `pattern` replaced by `replacement`, left
// to right; inserted text is not searched again. An empty pattern changes
// nothing.
std::string replace_all(std::string_view text, std::string_view pattern, std::string_view replacement);

// `text` with & < > " ' written as &amp; &lt; &gt; &quot; &#x27;.
std::string escape_html(std::string_view text);

}  // namespace korvo::visual
