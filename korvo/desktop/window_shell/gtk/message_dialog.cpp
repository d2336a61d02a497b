// A message window outside the event loop.
#include "korvo/desktop/window_shell/gtk/message_dialog.hpp"

#include <gtk/gtk.h>

namespace korvo::desktop::gtk {

// Shows one modal message window and blocks in its own nested event loop until it is answered.
// Each button's response id is its index in the buttons, so the response is itself the result:
// with two buttons, 1 means the second, while closing the window gives a negative GTK response and
// so nothing. The caller's strings go through "%s", so a percent sign in a path is not read as a
// format. With no main loop to follow, the pending events are drained here, or the destroyed
// window could stay on screen.
std::optional<std::size_t> run_message_dialog(const MessageDialog& message) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                             message.heading.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), FALSE);
  // Long paths in the text stay selectable, to be copied.
  if (GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))) {
    GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* item = labels; item; item = item->next) {
      if (GTK_IS_LABEL(item->data)) gtk_label_set_selectable(GTK_LABEL(item->data), TRUE);
    }
    g_list_free(labels);
  }
  for (std::size_t i = 0; i < message.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), message.buttons[i].c_str(), static_cast<gint>(i));
  }
  if (!message.buttons.empty()) {
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    if (GtkWidget* first = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 0)) gtk_widget_grab_focus(first);
  }
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Let the window disappear before the program goes on (or ends).
  while (gtk_events_pending()) gtk_main_iteration();
  if (response < 0 || static_cast<std::size_t>(response) >= message.buttons.size()) return std::nullopt;
  return static_cast<std::size_t>(response);
}

}  // namespace korvo::desktop::gtk
