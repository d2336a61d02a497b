// The desktop bridge: saving the page as PDF and exporting all data.
#include "korvo/desktop/bridge/desktop_api.hpp"

#include <ctime>

#include "common_core/core/error.hpp"
#include "common_core/platform/files.hpp"
#include "korvo/desktop/bridge/pdf_work_files.hpp"
#include "korvo/desktop/bridge/print_layout.hpp"
#include "korvo/desktop/bridge/save_names.hpp"
#include "korvo/desktop/pdf/page_feet.hpp"
#include "korvo/desktop/pdf/pdf_fonts.hpp"
#include "korvo/server/data_safety/export_writer.hpp"

namespace korvo::desktop {
namespace {

namespace fs = std::filesystem;

// Requests from the page enter through call(), which picks save_pdf or export_data by name. Both
// take the window first, ask for a file name, settle its extension and then put the new content
// onto the target by atomic replacement. A dismissed dialog returns before any file is made. Once
// a name is chosen, save_pdf turns a std::exception into an error object, while export_data lets
// it through to the caller. Neither works until set_window has supplied a window.
constexpr const char* PDF_FAILED = "PDF saglabāšana neizdevās: ";

Json cancelled() { return Json{{"cancelled", true}}; }

// Only the last path component goes to the page: "/home/a/plan.pdf" gives "plan.pdf".
Json saved(const fs::path& path) { return Json{{"ok", true}, {"name", path.filename().string()}}; }

// The same function is handed to the dialog and applied to its answer, so the name the dialog
// checks and the name written cannot drift apart.
fs::path pdf_path(const fs::path& chosen) { return with_extension(chosen, ".pdf"); }
fs::path json_path(const fs::path& chosen) { return with_extension(chosen, ".json"); }

}  // namespace

DesktopService http_service(const ServiceConfig& config) {
  // The lambda holds its own copy of config, because it outlives this call inside the service.
  auto write_export = [config](int fd, const fs::path& shown_as) { data_safety::write_export(config, fd, shown_as); };
  return DesktopService{write_export, config.db(), print_folder(config)};
}

DesktopAPI::DesktopAPI(DesktopService server, WindowShell& webview) : server_(std::move(server)), webview_(webview) {}

void DesktopAPI::set_window(std::shared_ptr<Window> window) {
  std::lock_guard lock(window_mutex_);
  window_ = std::move(window);
}

std::shared_ptr<Window> DesktopAPI::window() const {
  // The lock covers only the pointer copy. The caller's shared_ptr then keeps the window alive
  // through a long dialog without blocking set_window.
  std::lock_guard lock(window_mutex_);
  if (!window_) throw ShellError("Darbvirsmas logs vēl nav atvērts.");
  return window_;
}

std::vector<std::string> DesktopAPI::operation_names() const { return {"save_pdf", "export_data"}; }

Json DesktopAPI::call(const std::string& operation, const Json& arguments) {
  if (operation == "save_pdf") {
    // Without an argument the document ID is null; further arguments are ignored.
    return save_pdf(arguments.is_array() && !arguments.empty() ? arguments[0] : Json());
  }
  if (operation == "export_data") return export_data();
  throw ShellError("Nezināma darbvirsmas funkcija: " + operation);
}

Json DesktopAPI::save_pdf(const Json& document_id) {
  std::shared_ptr<Window> target = window();
  auto chosen = target->save_file_dialog(pdf_suggested_name(document_id), {"PDF dokuments (*.pdf)"}, pdf_path);
  if (!chosen) return cancelled();
  fs::path output = pdf_path(*chosen);

  try {
    std::shared_ptr<WebControl> control = target->web_control();
    if (!control) throw internal_error("WebView2 vadīkla nav pieejama.");
    // Declared before the job, so it is destroyed after it, and the printed file goes on success
    // and failure alike.
    PrintedFile printed(server_.print_folder.empty() ? fs::temp_directory_path() : server_.print_folder);
    std::optional<PrintPage> sheet = page_sheet(*target);
    std::shared_ptr<PdfPrintJob> job;
    // The lambda fills job by reference and the next line reads it, so this call must not return
    // before the lambda has run. Waiting happens outside it, leaving the UI thread free during the
    // print.
    target->run_on_ui_thread([&] {
      if (!control->core_ready()) throw internal_error("CoreWebView2 nav inicializēts.");
      job = control->start_pdf_print(printed.path(), sheet);
    });
    if (!job) throw internal_error("WebView2 PDF uzdevumu neizdevās sākt.");
    if (!job->wait()) throw internal_error("WebView2 neizdevās izveidot PDF.");
    // The user's file is replaced in one step by the finished, flushed PDF,
    // each page with its foot, its fonts cut down to the glyphs used.
    std::string pdf = platform::read_whole_file(printed.path());
    // The feet go in before the fonts are cut down, so the glyph count includes their text.
    if (sheet) pdf = add_page_feet(pdf, document_foot(document_id, *sheet));
    pdf = shrink_embedded_fonts(pdf);
    platform::replace_file_atomically(output, pdf, PDF_REPLACEMENT_PREFIX);
  } catch (const std::exception& failure) {
    return Json{{"error", std::string(PDF_FAILED) + failure.what()}};
  }
  return saved(output);
}

Json DesktopAPI::export_data() {
  std::shared_ptr<Window> target = window();
  auto chosen = target->save_file_dialog(export_suggested_name(std::time(nullptr)), {"KORVO (*.json)"}, json_path);
  if (!chosen) return cancelled();
  fs::path path = json_path(*chosen);
  // The text goes from the rows into the temporary file piece by piece; the
  // document is never held whole. The platform's line ending is LF.
  platform::replace_file_atomically_with(path, server_.write_export, ".izaro-export-");
  return saved(path);
}

}  // namespace korvo::desktop
