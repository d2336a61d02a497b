// DesktopAPI: the script bridge of the desktop window. The page calls
// save_pdf(document_id), which saves the page shown as a PDF file that the
// user names, and export_data(), which writes the export document to a file
// that the user names, replacing it atomically. Each gives the page one of
// {cancelled: true}, {ok: true, name} or, for save_pdf, {error: "..."}.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvo/desktop/window_shell/window_shell.hpp"
#include "korvo/server/config/service_config.hpp"

namespace korvo::desktop {

// The part of the HTTP service the bridge uses, called in-process.
struct DesktopService {
  // Writes the export document's text into the open, empty file `fd`
  // (a write failure names `shown_as`); throws when it cannot.
  std::function<void(int fd, const std::filesystem::path& shown_as)> write_export;
  std::filesystem::path database;  // the service's database file, as it holds it
  // Where the engine prints before the PDF replaces the user's file
  // (pdf_work_files.hpp); empty: the system's temporary folder.
  std::filesystem::path print_folder;
};

// The service over `config` as the program runs it (data_safety::write_export,
// the print folder of pdf_work_files.hpp).
DesktopService http_service(const ServiceConfig& config);

class DesktopAPI : public ScriptBridge {
 public:
  DesktopAPI(DesktopService server, WindowShell& webview);

  // Gives the bridge its window, once the window exists.
  void set_window(std::shared_ptr<Window> window);

  // The service the bridge was made with.
  const DesktopService& service() const { return server_; }

  std::vector<std::string> operation_names() const override;
  // Runs "save_pdf" (arguments: [document_id]) or "export_data" (none).
  Json call(const std::string& operation, const Json& arguments) override;

  // Never on the UI thread (it waits for it). Shows the save dialog with the
  // suggested name of `document_id` (it asks before replacing the final
  // name, ".pdf" appended when missing), prints the page into a new file of
  // the print folder on the sheet of the page's @page rule, writes the foot
  // of every page (the document ID, "Lapa n no m"), cuts its fonts down to
  // the glyphs used and replaces the target with it in one atomic step; the
  // printed file never stays. Gives {cancelled: true}, {ok: true, name} or
  // {error: "PDF saglabāšana neizdevās: ..."} (the target then as it was); a failing dialog throws.
  Json save_pdf(const Json& document_id);

  // Never on the UI thread. Shows the save dialog and writes the export
  // document to the chosen path (".json" appended when missing) through a
  // flushed ".izaro-export-" temporary file renamed onto it. Gives
  // {cancelled: true} or {ok: true, name}; any failure throws, leaving the
  // target as it was and no temporary file.
  Json export_data();

 private:
  std::shared_ptr<Window> window() const;

  DesktopService server_;
  [[maybe_unused]] WindowShell& webview_;  // the shell the window belongs to
  mutable std::mutex window_mutex_;
  std::shared_ptr<Window> window_;
};

}  // namespace korvo::desktop
