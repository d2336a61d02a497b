// The routes of backups, restore, export and import: each reads its request,
// calls the archive or export module, and answers.
#include "korvo/server/api/data_safety/data_safety_api.hpp"

#include <cstdint>
#include <ctime>
#include <optional>

#include "common_core/core/error.hpp"
#include "common_core/core/integer_readers.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/data_safety/backup_archive.hpp"
#include "korvo/server/data_safety/export_file.hpp"
#include "korvo/server/data_safety/export_import.hpp"
#include "korvo/server/data_safety/import_spool.hpp"
#include "korvo/server/http/free_memory.hpp"
#include "korvo/server/store/local_time.hpp"

namespace korvo::data_safety {

using store::local_time_text;

using http::Json;

namespace {

Json listed_entry(const BackupEntry& entry) {
  Json object = Json::object();
  object["name"] = entry.name;
  object["created_at"] = entry.created_at;
  object["size"] = entry.size;
  // Added after the first three keys: clients that know only those ignore it.
  object["kind"] = std::string(backup_kind_text(entry.kind));
  return object;
}

Json created_entry(const BackupEntry& entry) {
  Json object = Json::object();
  object["name"] = entry.name;
  object["size"] = entry.size;
  object["created_at"] = entry.created_at;
  return object;
}

}  // namespace

void get_backups(const ServiceConfig& config, http::H& h, const http::RouteParams&, const Json&) {
  Json entries = Json::array();
  for (const auto& entry : list_backups(config)) entries.push_back(listed_entry(entry));
  h.send_json(entries);
}

void get_automatic_backups(const ServiceConfig& config, http::H& h, const http::RouteParams&, const Json&) {
  Json entries = Json::array();
  for (const auto& entry : list_automatic_backups(config)) entries.push_back(listed_entry(entry));
  h.send_json(entries);
}

void post_backups(const ServiceConfig& config, http::H& h, const http::RouteParams&, const Json&) {
  BackupEntry entry = backup_entry(create_backup_file(config, BackupKind::manual));
  h.send_json(Json{{"ok", true}, {"backup", created_entry(entry)}}, 201);
}

void post_backup_restore(const ServiceConfig& config, http::H& h, const http::RouteParams& params, const Json&) {
  std::filesystem::path safety = restore_backup_file(config, safe_backup_path(config, params.name));
  h.send_json(Json{{"ok", true}, {"safety_backup", safety.filename().string()}});
}

void post_automatic_backup_restore(const ServiceConfig& config, http::H& h, const http::RouteParams& params,
                                   const Json&) {
  std::filesystem::path safety = restore_backup_file(config, safe_automatic_backup_path(config, params.name));
  h.send_json(Json{{"ok", true}, {"safety_backup", safety.filename().string()}});
}

void delete_backup(const ServiceConfig& config, http::H& h, const http::RouteParams& params, const Json&) {
  // A missing file (BackupNotFound, not found) is answered 404 by the frame.
  delete_backup_file(safe_backup_path(config, params.name));
  h.send_json(Json{{"ok", true}});
}

void delete_automatic_backup(const ServiceConfig& config, http::H& h, const http::RouteParams& params, const Json&) {
  delete_backup_file(safe_automatic_backup_path(config, params.name));
  h.send_json(Json{{"ok", true}});
}

void get_export(const ServiceConfig& config, http::H& h, const http::RouteParams&, const Json&) {
  // Written to a file first and sent straight from it as the client reads:
  // the answer costs no memory of its size, and no worker waits for the client.
  ExportFile file = export_to_file(config);
  http::release_free_memory();  // the writer's piece, so that no export leaves it resident
  std::string filename = "korvo-export-" + local_time_text(std::time(nullptr), "%Y%m%d-%H%M%S") + ".json";
  std::uint64_t size = file.size();
  h.send_file(file.release(), size, "application/json; charset=utf-8", filename);
}

http::BodyPlan import_body_plan(const ServiceConfig& config, const http::RequestHead& head) {
  auto length = http::content_length_number(head.content_length);
  if (!length || length->negative || length->magnitude == 0 || length->beyond_64_bits ||
      length->magnitude > MAX_IMPORT_BYTES || !has_import_room(config, length->magnitude)) {
    return {};  // the route refuses it without a byte read
  }
  return http::BodyPlan{http::BodyPlan::Kind::spooled, static_cast<std::size_t>(length->magnitude),
                        spool_folder(config), spool_name_prefix()};
}

void post_import(const ServiceConfig& config, http::H& h, const http::RouteParams&, const Json&) {
  auto length = http::content_length_number(h.content_length());
  if (!length) throw invalid_input("Nederīga Content-Length vērtība.");
  if (length->negative || length->magnitude == 0 || length->beyond_64_bits || length->magnitude > MAX_IMPORT_BYTES) {
    // Refused before a byte of the body is read.
    throw invalid_input("Importa fails ir tukšs vai pārāk liels.");
  }
  require_import_room(config, length->magnitude);
  // The body as the server wrote it to a file, then the import of the file:
  // memory stays bounded whatever the document's size. The file is gone
  // before any answer.
  {
    std::optional<std::filesystem::path> file = h.take_body_file();
    if (!file) throw internal_error("Importa failu neizdevās saņemt.");
    ImportSpool body(std::move(*file));
    import_file(config, body.path());
  }
  h.send_json(Json{{"ok", true}});
}

}  // namespace korvo::data_safety
