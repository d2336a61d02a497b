// The browser control of a GTK shell window (WebControl): it is ready while
// the window has its web view, and prints the page shown to a PDF file
// through GTK's "Print to File" printer, without a print dialog, on the
// sheet and margins asked for (the engine leaves the page's own @page
// margins out).
#pragma once

#include <filesystem>
#include <memory>

#include "korvo/desktop/window_shell/window_shell.hpp"

namespace korvo::desktop::gtk {

class GtkShellWindow;

class GtkWebControl : public WebControl {
 public:
  explicit GtkWebControl(GtkShellWindow* window) : window_(window) {}
  bool core_ready() const override;
  std::shared_ptr<PdfPrintJob> start_pdf_print(const std::filesystem::path& output,
                                               const std::optional<PrintPage>& page) override;
  // UI thread: the window is gone; the control can do nothing more.
  void detach() { window_ = nullptr; }

 private:
  GtkShellWindow* window_;  // UI thread only; null once the window is gone
};

}  // namespace korvo::desktop::gtk
