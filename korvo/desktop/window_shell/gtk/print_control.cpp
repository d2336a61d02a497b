// Printing a GTK shell window's page to a PDF file.
#include "korvo/desktop/window_shell/gtk/print_control.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <system_error>

#include "korvo/desktop/window_shell/gtk/gtk_window.hpp"
#include "korvo/desktop/window_shell/gtk/shell_core.hpp"

namespace korvo::desktop::gtk {
namespace {

namespace fs = std::filesystem;

// Prints the page of a window to a PDF file and hands the caller a job to wait on. start_pdf_print
// sets up a WebKitPrintOperation, ties its signals to a PrintState that the operation owns, and
// returns without waiting for the print. The signal handlers later settle the Pending shared by
// that state and the job, which wait() blocks on from a worker thread. The window's awaited set
// knows the Pending too, so abandoning that set ends the wait with a ShellError.
class GtkPdfPrintJob : public PdfPrintJob {
 public:
  GtkPdfPrintJob(std::shared_ptr<Pending<bool>> pending, UiThread& ui) : pending_(std::move(pending)), ui_(ui) {}
  bool wait() override {
    ui_.require_worker("PdfPrintJob::wait");
    return pending_->wait();
  }

 private:
  std::shared_ptr<Pending<bool>> pending_;
  UiThread& ui_;
};

// The state of one print, owned by its WebKitPrintOperation.
struct PrintState {
  std::shared_ptr<Pending<bool>> pending;
  fs::path output;
  std::string failure;
};

void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* state = static_cast<PrintState*>(data);
  // Only records the text: WebKit emits "finished" after "failed", so the job is settled in
  // on_print_finished, which takes a non-empty text as the sign of failure.
  state->failure = error && error->message ? error->message : "drukāšana neizdevās";
}

void on_print_finished(WebKitPrintOperation* operation, gpointer data) {
  auto* state = static_cast<PrintState*>(data);
  if (!state->failure.empty()) {
    state->pending->reject(std::make_exception_ptr(ShellError(state->failure)));
  } else {
    std::error_code error;
    // The error_code form keeps a missing file from throwing through GLib's C code. A missing or
    // 0-byte file resolves to false, one of 1200 bytes to true.
    auto size = fs::file_size(state->output, error);
    state->pending->resolve(!error && size > 0);
  }
  // The state is deleted along with the operation, so nothing may use it after this.
  g_object_unref(operation);  // the reference taken when the print started
}

// A page setup of `page`, portrait.
GtkPageSetup* page_setup(const PrintPage& page) {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* paper = gtk_paper_size_new_custom("korvo", "KORVO", page.width_mm, page.height_mm, GTK_UNIT_MM);
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_paper_size_free(paper);
  // Portrait keeps width and height as given: a 297 by 210 mm sheet stays 297 mm wide.
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, page.top_mm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, page.right_mm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, page.bottom_mm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, page.left_mm, GTK_UNIT_MM);
  return setup;
}

}  // namespace

bool GtkWebControl::core_ready() const { return window_ && window_->view(); }

std::shared_ptr<PdfPrintJob> GtkWebControl::start_pdf_print(const fs::path& output,
                                                            const std::optional<PrintPage>& page) {
  if (!core_ready()) return nullptr;
  GErrorHolder error;
  // A file URI needs an absolute path, so a relative output is resolved against the current
  // directory first.
  gchar* uri = g_filename_to_uri(fs::absolute(output).c_str(), nullptr, &error.error);
  if (!uri) throw ShellError(error.message());

  GtkPrintSettings* print_settings = gtk_print_settings_new();
  // GTK's file printer carries a translated name; its own translation gives it.
  gtk_print_settings_set_printer(print_settings, g_dgettext("gtk30", "Print to File"));
  gtk_print_settings_set(print_settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(print_settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);

  WebKitPrintOperation* operation = webkit_print_operation_new(window_->view());
  webkit_print_operation_set_print_settings(operation, print_settings);
  g_object_unref(print_settings);
  if (page) {
    GtkPageSetup* setup = page_setup(*page);
    webkit_print_operation_set_page_setup(operation, setup);
    g_object_unref(setup);
  }

  auto pending = std::make_shared<Pending<bool>>();
  // The set holds only a weak pointer; the state and the job keep the Pending alive. If the set is
  // already closed, the Pending is abandoned at once and wait() throws.
  window_->awaited().add(pending);
  auto* state = new PrintState{pending, output, {}};
  g_object_set_data_full(G_OBJECT(operation), "korvo-print", state,
                         [](gpointer data) { delete static_cast<PrintState*>(data); });
  g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), state);
  g_signal_connect(operation, "finished", G_CALLBACK(on_print_finished), state);
  // The reference from webkit_print_operation_new is kept past this function, so that the
  // operation lives until on_print_finished releases it.
  webkit_print_operation_print(operation);
  return std::make_shared<GtkPdfPrintJob>(pending, window_->ui());
}

}  // namespace korvo::desktop::gtk
