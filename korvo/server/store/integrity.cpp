// Constraint messages of SQLite turned into Latvian texts.
#include "korvo/server/store/integrity.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace korvo::store {

// Turns an engine message into a user's text by searching a lower-cased copy for known fragments,
// with a general integrity text as the fallback.
std::string integrity_message(std::string_view engine_message) {
  // Fragments must be lower-case, since they are compared with the lowered text; the first hit in
  // table order wins. "UNIQUE constraint failed: catalog.code" finds "catalog.code" and gives the
  // duplicate-code text.
  static const std::array<std::pair<std::string_view, std::string_view>, 6> KNOWN = {{
      {"work_workers.work_id, work_workers.worker_name",
       "Viens un tas pats darbinieks KORVO bija pievienots vairāk nekā vienu reizi."},
      {"works.document_id", "Neizdevās izveidot unikālu KORVO ID. Mēģini saglabāt vēlreiz."},
      {"catalog_groups.prefix", "Šāds kataloga grupas prefikss jau tiek izmantots. Izvēlies citu prefiksu."},
      {"catalog_groups.name", "Šāds kataloga grupas nosaukums jau eksistē."},
      {"catalog.code", "Šāds kataloga kods jau eksistē."},
      {"foreign key constraint failed",
       "Saistītais kataloga ieraksts vairs nav pieejams. Atjauno lapu un izvēlies pakalpojumu vēlreiz."},
  }};
  std::string lowered(engine_message);
  // Taking unsigned char matters: tolower is undefined for negative values, which bytes above 127
  // can become as plain char.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  for (const auto& [substring, message] : KNOWN) {
    if (lowered.find(substring) != std::string::npos) return std::string(message);
  }
  return "Datus neizdevās saglabāt datubāzes integritātes pārbaudes dēļ.";
}

}  // namespace korvo::store
