// The printed document's sheet as the page's print style sheet sets it, and
// the foot the desktop PDF is given in place of the style sheet's margin
// boxes, which the window's engine leaves out: the document ID at the left,
// "Lapa n no m" at the right (the same texts a browser prints there).
#pragma once

#include <optional>

#include "common_core/core/json.hpp"
#include "korvo/desktop/pdf/page_feet.hpp"
#include "korvo/desktop/window_shell/window_shell.hpp"

namespace korvo::desktop {

// Worker threads only. The margins of the page's @page rule, in
// millimetres, on an A4 sheet; nothing when the page has no such rule or
// cannot be asked (the engine's own sheet then applies).
std::optional<PrintPage> page_sheet(Window& window);

// The foot of every page of the document `document_id` printed on `sheet`:
// the ID as text at the left (nothing for an empty one), "Lapa n no m" at
// the right, in the middle of the bottom margin.
PageFoot document_foot(const json::Json& document_id, const PrintPage& sheet);

}  // namespace korvo::desktop
