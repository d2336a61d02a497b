// The GTK shell's message outside any window (a failed start): a modal
// message window with the caller's title, heading, text and buttons.
#pragma once

#include <cstddef>
#include <optional>

#include "korvo/desktop/window_shell/window_shell.hpp"

namespace korvo::desktop::gtk {

// Main thread, GTK set up, no main loop running. Shows `message` and runs
// until the user answers: the index of the button chosen, or nothing when
// the window was closed otherwise.
std::optional<std::size_t> run_message_dialog(const MessageDialog& message);

}  // namespace korvo::desktop::gtk
