// The desktop bridge: saving the page as PDF and exporting all data.
#include "korvo/desktop/bridge/desktop_api.hpp"

#include <ctime>

#include "common_core/core/error.hpp"
#include "common_core/platform/files.hpp"
#include "korvo/desktop/bridge/save_names.hpp"
#include "korvo/server/data_safety/export_import.hpp"

namespace korvo::desktop {
namespace {

constexpr const char* PDF_FAILED = "PDF saglabāšana neizdevās: ";

Json cancelled() { return Json{{"cancelled", true}}; }

Json saved(const std::filesystem::path& path) { return Json{{"ok", true}, {"name", path.filename().string()}}; }

}  // namespace

DesktopService http_service(const ServiceConfig& config) {
  return DesktopService{[config] { return data_safety::export_payload(config); }, config.db()};
}

DesktopAPI::DesktopAPI(DesktopService server, WindowShell& webview) : server_(std::move(server)), webview_(webview) {}

void DesktopAPI::set_window(std::shared_ptr<Window> window) {
  std::lock_guard lock(window_mutex_);
  window_ = std::move(window);
}

std::shared_ptr<Window> DesktopAPI::window() const {
  std::lock_guard lock(window_mutex_);
  if (!window_) throw ShellError("Darbvirsmas logs vēl nav atvērts.");
  return window_;
}

std::vector<std::string> DesktopAPI::operation_names() const { return {"save_pdf", "export_data"}; }

Json DesktopAPI::call(const std::string& operation, const Json& arguments) {
  if (operation == "save_pdf") {
    return save_pdf(arguments.is_array() && !arguments.empty() ? arguments[0] : Json());
  }
  if (operation == "export_data") return export_data();
  throw ShellError("Nezināma darbvirsmas funkcija: " + operation);
}

Json DesktopAPI::save_pdf(const Json& document_id) {
  std::shared_ptr<Window> target = window();
  auto chosen = target->save_file_dialog(pdf_suggested_name(document_id), {"PDF dokuments (*.pdf)"});
  if (!chosen) return cancelled();
  std::filesystem::path output = with_extension(*chosen, ".pdf");

  try {
    std::shared_ptr<WebControl> control = target->web_control();
    if (!control) throw Error("WebView2 vadīkla nav pieejama.");
    std::shared_ptr<PdfPrintJob> job;
    target->run_on_ui_thread([&] {
      if (!control->core_ready()) throw Error("CoreWebView2 nav inicializēts.");
      job = control->start_pdf_print(output);
    });
    if (!job) throw Error("WebView2 PDF uzdevumu neizdevās sākt.");
    if (!job->wait()) throw Error("WebView2 neizdevās izveidot PDF.");
  } catch (const std::exception& failure) {
    return Json{{"error", std::string(PDF_FAILED) + failure.what()}};
  }
  return saved(output);
}

Json DesktopAPI::export_data() {
  std::shared_ptr<Window> target = window();
  auto chosen = target->save_file_dialog(export_suggested_name(std::time(nullptr)), {"KORVO (*.json)"});
  if (!chosen) return cancelled();
  std::filesystem::path path = with_extension(*chosen, ".json");
  Json document = server_.export_payload();
  platform::replace_file_atomically(path, json::dump_indented(document), ".izaro-export-");
  return saved(path);
}

}  // namespace korvo::desktop
