// Smaller PDF files from the window's print. The engine's PDF writer (Skia)
// embeds every TrueType font it uses whole, several times over, so a
// one-page document weighs megabytes. shrink_embedded_fonts cuts each
// embedded font program of a CID font (FontFile2) down to the glyphs the
// text shows, keeping every glyph at its number: the page content, the
// widths and the text mapping stay valid as they are. The glyphs shown are
// those the font's widths array names and those its ToUnicode CMap maps:
// the widths array leaves out the glyphs of the default width (/DW), such
// as DejaVu Sans's "@". A font whose glyphs cannot be told so is kept whole.
// The objects are then written again in their order with a new
// cross-reference table.
//
// Only a PDF of the plain form that writer makes is changed (pdf_file.hpp).
// Any other form, and a font that cannot be cut down, is left as it is, so
// the result is always a PDF at least as good as the one given. Pure
// function; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvo::desktop {

// The PDF `pdf` with its embedded TrueType fonts cut down to the glyphs
// used; `pdf` itself when nothing could be or needed to be changed.
std::string shrink_embedded_fonts(std::string_view pdf);

}  // namespace korvo::desktop
