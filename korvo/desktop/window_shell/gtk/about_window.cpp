// The about window of the GTK shell.
#include "korvo/desktop/window_shell/gtk/about_window.hpp"

#include <string>

namespace korvo::desktop::gtk {
namespace {

// The key under which the parent window holds a pointer to its open about window: set when the
// window is shown and cleared when it is destroyed, which keeps it to one about window per parent.
constexpr const char* OPEN_ABOUT = "korvo-about-window";

// Wraps at words, and inside a word too long for the line, so that a long folder path does not
// force the window wider.
GtkWidget* selectable_label(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  return label;
}

}  // namespace

void show_about_window(GtkWindow* parent, const AboutInfo& about) {
  if (auto* open = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(parent), OPEN_ABOUT))) {
    gtk_window_present(GTK_WINDOW(open));
    return;
  }
  GtkWidget* dialog =
      gtk_dialog_new_with_buttons(about.title.c_str(), parent, GtkDialogFlags(GTK_DIALOG_DESTROY_WITH_PARENT),
                                  "_Aizvērt", GTK_RESPONSE_CLOSE, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 560, 480);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 18);
  gtk_box_set_spacing(GTK_BOX(area), 12);

  GtkWidget* head = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  // The list is the caller's to free but the icons in it are not, hence g_list_free without
  // releasing each icon.
  if (GList* icons = gtk_window_get_default_icon_list()) {
    auto* largest = static_cast<GdkPixbuf*>(g_list_last(icons)->data);
    // The widest icon loses the least when scaled: widths 16, 48, 32 start at 32 and end at 48. An
    // empty list leaves the heading without a picture.
    for (GList* item = icons; item; item = item->next) {
      auto* icon = static_cast<GdkPixbuf*>(item->data);
      if (gdk_pixbuf_get_width(icon) > gdk_pixbuf_get_width(largest)) largest = icon;
    }
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(largest, 64, 64, GDK_INTERP_BILINEAR);
    gtk_box_pack_start(GTK_BOX(head), gtk_image_new_from_pixbuf(scaled), FALSE, FALSE, 0);
    // The image widget holds its own reference to the scaled icon.
    g_object_unref(scaled);
    g_list_free(icons);
  }
  GtkWidget* names = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* program = gtk_label_new(nullptr);
  // Escaping keeps a "&" or "<" in the program's name as text; unescaped it would break the
  // markup.
  gchar* markup = g_markup_printf_escaped("<span size=\"xx-large\" weight=\"bold\">%s</span>", about.program.c_str());
  gtk_label_set_markup(GTK_LABEL(program), markup);
  g_free(markup);
  gtk_label_set_xalign(GTK_LABEL(program), 0.0f);
  gtk_box_pack_start(GTK_BOX(names), program, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(names), selectable_label("Versija " + about.version), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(head), names, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(area), head, FALSE, FALSE, 0);

  GtkWidget* facts = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(facts), 6);
  gtk_grid_set_column_spacing(GTK_GRID(facts), 12);
  int row = 0;
  // One grid row per fact, the name in column 0 and the value in column 1.
  for (const auto& [label, value] : about.facts) {
    GtkWidget* name = gtk_label_new((label + ":").c_str());
    gtk_label_set_xalign(GTK_LABEL(name), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(name), 0.0f);
    gtk_grid_attach(GTK_GRID(facts), name, 0, row, 1, 1);
    GtkWidget* shown = selectable_label(value);
    // The value column takes all spare width, so the names stay as narrow as their text.
    gtk_widget_set_hexpand(shown, TRUE);
    gtk_grid_attach(GTK_GRID(facts), shown, 1, row, 1, 1);
    ++row;
  }
  gtk_box_pack_start(GTK_BOX(area), facts, FALSE, FALSE, 0);

  GtkWidget* text = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(text), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(text), 8);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(text), 8);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), about.notes.c_str(), -1);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scroller), text);
  // The only part of the area packed to expand: extra height goes to the notes.
  gtk_box_pack_start(GTK_BOX(area), scroller, TRUE, TRUE, 0);

  // Swapped, so gtk_widget_destroy receives the dialog itself; whatever the response is, it ends
  // the window.
  g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
  g_object_set_data(G_OBJECT(parent), OPEN_ABOUT, dialog);
  // Without this the parent would keep a pointer to a destroyed widget, and the next call would
  // try to present it.
  g_signal_connect(
      dialog, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer data) { g_object_set_data(G_OBJECT(data), OPEN_ABOUT, nullptr); }), parent);
  gtk_widget_show_all(dialog);
}

}  // namespace korvo::desktop::gtk
