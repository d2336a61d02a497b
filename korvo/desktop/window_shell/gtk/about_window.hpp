// The GTK shell's about window ("Par KORVO"): the program's name, icon and
// version, facts such as the data folder (selectable, to be copied), and
// plain-text notes (the libraries used and their licences) in a scrolled
// box; one "Aizvērt" button. Every text is the caller's, so the window is
// in the program's language whatever the desktop's is.
#pragma once

#include <gtk/gtk.h>

#include "korvo/desktop/window_shell/window_shell.hpp"

namespace korvo::desktop::gtk {

// UI thread only. Shows the about window over `parent` (or brings an open
// one to the front) and returns at once; it closes with its button, Escape
// or its parent.
void show_about_window(GtkWindow* parent, const AboutInfo& about);

}  // namespace korvo::desktop::gtk
