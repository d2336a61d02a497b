// The page side of the GTK shell's script bridge: the two scripts that the
// shell injects at document start into the top frame of its own origin.
//
// The WebKit message handler behind the bridge exists only in a script
// world of its own (BRIDGE_WORLD), where nothing but the channel script
// runs, and only in the top frame: neither the page's scripts nor any
// frame inside the page can reach it. The page script and the channel
// script share the document and talk through DOM events carrying JSON
// text (texts cross script worlds; objects do not).
//
// The page script defines window.korvoDesktop = { api: { <operation>(...args) } },
// each operation returning a Promise of the bridge's answer (rejected with
// an Error carrying the failure's message when the call fails), and fires
// the window event "korvo-desktop-ready" once, when the document's
// DOMContentLoaded fires (at once when the document had already loaded).
#pragma once

#include <string>
#include <vector>

namespace korvo::desktop::gtk {

// The name of the WebKit script message handler behind the bridge, and the
// script world in which alone it exists.
inline constexpr const char* BRIDGE_CHANNEL = "korvoBridge";
inline constexpr const char* BRIDGE_WORLD = "korvo-bridge";

// The page script for these operation names; it defines nothing in a page
// of another origin than `origin` (as web_origin writes it).
std::string bridge_script(const std::vector<std::string>& operations, const std::string& origin);

// The channel script, for BRIDGE_WORLD: forwards the page script's calls to
// the message handler and sends back each answer; nothing in a page of
// another origin.
std::string bridge_channel_script(const std::string& origin);

}  // namespace korvo::desktop::gtk
