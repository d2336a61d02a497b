// Whether an SVG document may be kept as the firm's logo and shown in any
// page: a well-formed run of tags under one root element <svg> that holds no
// scripts, no event attributes, no animations or embedded documents, and no
// reference to anything outside itself (links and url() only to "#…", no
// style-sheet imports, no DOCTYPE or processing instructions that could pull
// files in). What a picture needs (shapes, paths, gradients, text, styles)
// stays. A pure function; safe from any thread.
#pragma once

#include <string_view>

namespace korvo::rules::logo {

// Returns when `svg` (the decoded file) passes; throws korvo::Error with a
// Latvian message that names what is not allowed ("Logotipa SVG failā nav
// atļauts elements <script>.", ...).
void check_logo_svg(std::string_view svg);

}  // namespace korvo::rules::logo
