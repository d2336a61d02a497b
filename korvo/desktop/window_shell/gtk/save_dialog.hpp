// The GTK shell's save-file dialog: a file chooser in the user's documents
// folder with the caller's filters, which asks before replacing the file
// that will really be written (the chosen name with the caller's extension
// added), not only the name typed.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvo/desktop/window_shell/window_shell.hpp"

namespace korvo::desktop::gtk {

// Any thread. The folder the dialog opens in: the user's documents folder,
// else the home folder.
std::filesystem::path save_dialog_folder();

// UI thread only. Shows the dialog over `parent` and returns at once;
// `done` runs on the UI thread exactly once: with the final path (that of
// `final_path`, or the chosen one), or with nothing when the user cancelled
// or the parent went away.
void show_save_dialog(GtkWindow* parent, const std::string& suggested_name, const std::vector<std::string>& file_types,
                      const FinalPath& final_path, std::function<void(std::optional<std::filesystem::path>)> done);

}  // namespace korvo::desktop::gtk
