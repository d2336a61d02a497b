// The foot of every page of a printed PDF: a text at the left margin and
// the page's number at the right, in the middle of the bottom margin, as a
// browser prints a page's @bottom-left and @bottom-right margin boxes (the
// desktop window's engine leaves those boxes out). The texts are drawn in
// PDF's standard fonts, Courier at the left and Helvetica at the right (not
// embedded; every reader has them), which know printable ASCII only: any
// other character is drawn as "?". Pure function; safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace korvo::desktop {

struct PageFoot {
  std::string left;                                       // the same on every page
  std::function<std::string(int page, int pages)> right;  // the text of page `page` (from 1) of `pages`
  // The page's margins: the texts stand inside the left and right ones, in
  // the middle of the bottom one.
  double left_mm = 0;
  double right_mm = 0;
  double bottom_mm = 0;
  double size_pt = 8.5;
};

// `pdf` with `foot` drawn on every page; `pdf` itself when it is not of the
// plain form (pdf_file.hpp), its page tree cannot be read, or a page keeps
// its resources or contents in a form this function does not change.
std::string add_page_feet(std::string_view pdf, const PageFoot& foot);

}  // namespace korvo::desktop
