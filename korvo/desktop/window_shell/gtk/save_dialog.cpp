// The save-file dialog and its question before replacing a file.
#include "korvo/desktop/window_shell/gtk/save_dialog.hpp"

#include <glib.h>

#include <memory>
#include <system_error>

#include "korvo/desktop/window_shell/file_types.hpp"

namespace korvo::desktop::gtk {
namespace {

namespace fs = std::filesystem;

// The state of one dialog, owned by the chooser widget.
struct SaveDialog {
  // May be empty; the chosen path is then used unchanged.
  FinalPath final_path;
  std::function<void(std::optional<fs::path>)> done;
  bool answered = false;

  // The first answer wins. The flag is set before done runs, so a second call, even one made from
  // within done, does nothing.
  void answer(std::optional<fs::path> path) {
    if (answered) return;
    answered = true;
    done(std::move(path));
  }
};

bool name_exists(const fs::path& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a link whose target is missing still counts as an
  // existing name and brings up the question.
  return fs::exists(fs::symlink_status(path, ignored));
}

void on_replace_response(GtkDialog* question, gint response, gpointer data) {
  auto* chooser = GTK_WIDGET(data);
  auto* state = static_cast<SaveDialog*>(g_object_get_data(G_OBJECT(chooser), "korvo-save-dialog"));
  auto* final = static_cast<fs::path*>(g_object_get_data(G_OBJECT(question), "korvo-final-path"));
  if (response == GTK_RESPONSE_ACCEPT && state && final) {
    // The path belongs to the question and the state to the chooser, so the answer has to be given
    // before either widget is destroyed.
    state->answer(*final);
    gtk_widget_destroy(GTK_WIDGET(question));
    gtk_widget_destroy(chooser);
    return;
  }
  // "No": back to the choice of a name.
  gtk_widget_destroy(GTK_WIDGET(question));
  // The state is still unanswered here, so the user can pick another name or cancel in the same
  // chooser.
  gtk_window_present(GTK_WINDOW(chooser));
}

// Asks over the chooser whether the existing file `final` may be replaced.
void ask_to_replace(GtkWidget* chooser, const fs::path& final) {
  std::string name = final.filename().string();
  // The name and folder go in as arguments, not as part of the format, so a file called 100%.pdf
  // is shown as it stands.
  GtkWidget* question = gtk_message_dialog_new(
      GTK_WINDOW(chooser), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "Fails “%s” jau pastāv. Vai to aizstāt?", name.c_str());
  std::string folder = final.parent_path().string();
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question),
                                           "Mapē “%s” jau ir fails ar šo nosaukumu. Aizstājot to, tā saturs tiks "
                                           "pārrakstīts.",
                                           folder.c_str());
  gtk_window_set_title(GTK_WINDOW(question), "Aizstāt failu?");
  gtk_dialog_add_button(GTK_DIALOG(question), "_Atcelt", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(question), "_Aizstāt", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  // Keys start on the safe answer: Return keeps the file.
  if (GtkWidget* keep = gtk_dialog_get_widget_for_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL)) {
    gtk_widget_grab_focus(keep);
  }
  // The question outlives this call, so it keeps its own copy of the path and deletes it when it
  // is destroyed.
  g_object_set_data_full(G_OBJECT(question), "korvo-final-path", new fs::path(final),
                         [](gpointer data) { delete static_cast<fs::path*>(data); });
  g_signal_connect(question, "response", G_CALLBACK(on_replace_response), chooser);
  gtk_widget_show(question);
}

void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<SaveDialog*>(data);
  // Closing the chooser or pressing Escape arrives here as well as the cancel button, and all of
  // them answer with nothing.
  if (response != GTK_RESPONSE_ACCEPT) {
    state->answer(std::nullopt);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    return;
  }
  char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  if (!name) return;  // nothing chosen yet: the chooser stays
  fs::path chosen(name);
  g_free(name);
  // The test below is on the path that will be written: if final_path turns report into
  // report.pdf, an existing report.pdf raises the question and an existing report does not.
  fs::path final = state->final_path ? state->final_path(chosen) : chosen;
  if (name_exists(final)) {
    // Leaves the state unanswered and the chooser open; on_replace_response takes over from here.
    ask_to_replace(GTK_WIDGET(dialog), final);
    return;
  }
  state->answer(final);
  // Destroying the chooser deletes the state, so this comes after the answer.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

std::filesystem::path save_dialog_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // The documents folder can be unset (null) or configured but absent from the disk; both cases
  // fall back to the home folder.
  return documents && g_file_test(documents, G_FILE_TEST_IS_DIR) ? documents : g_get_home_dir();
}

void show_save_dialog(GtkWindow* parent, const std::string& suggested_name, const std::vector<std::string>& file_types,
                      const FinalPath& final_path, std::function<void(std::optional<fs::path>)> done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Saglabāt failu", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Atcelt",
                                                  GTK_RESPONSE_CANCEL, "_Saglabāt", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // This is how a closing parent reaches done: the chooser is destroyed with it, and the deleter
  // set below gives the empty answer.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // The chooser's own question would be about the typed name; ours is about the final one.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  for (const auto& text : file_types) {
    // The same text serves twice: whole as the label the user sees, and parsed for the filter's
    // patterns.
    FileType type = parse_file_type(text);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text.c_str());
    for (const auto& pattern : type.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    // The chooser takes over the new filter's floating reference, so there is no unref here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
  gtk_file_chooser_set_current_folder(chooser, save_dialog_folder().c_str());
  gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());

  // Both callbacks are stored because this function returns before the user answers.
  auto* state = new SaveDialog{final_path, std::move(done)};
  // Destroyed with the chooser: a chooser that goes with its parent answers nothing.
  g_object_set_data_full(G_OBJECT(dialog), "korvo-save-dialog", state, [](gpointer data) {
    auto* owned = static_cast<SaveDialog*>(data);
    // Does nothing after an earlier answer, so done runs once whether the user saved, cancelled or
    // lost the parent window.
    owned->answer(std::nullopt);
    delete owned;
  });
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), state);
  gtk_widget_show(dialog);
}

}  // namespace korvo::desktop::gtk
