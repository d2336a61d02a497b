// The page side of the GTK shell's script bridge: the script that the shell
// injects at document start into the pages of a window's own origin.
//
// It defines window.korvoDesktop = { api: { <operation>(...args) } }, each
// operation returning a Promise of the bridge's answer (rejected with an
// Error carrying the failure's message when the call fails), and fires the
// window event "korvo-desktop-ready" once, when the document's
// DOMContentLoaded fires (at once when the document had already loaded).
#pragma once

#include <string>
#include <vector>

namespace korvo::desktop::gtk {

// The name of the WebKit script message handler behind the bridge.
inline constexpr const char* BRIDGE_CHANNEL = "korvoBridge";

// The bridge script for these operation names; it defines nothing in a
// page of another origin than `origin` (as web_origin writes it).
std::string bridge_script(const std::vector<std::string>& operations, const std::string& origin);

}  // namespace korvo::desktop::gtk
