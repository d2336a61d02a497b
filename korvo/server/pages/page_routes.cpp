// The page routes: shared assets first, then "/", then "/static/...".
#include "korvo/server/pages/page_routes.hpp"

#include "common_core/visual/assets.hpp"
#include "korvo/server/pages/file_answer.hpp"
#include "korvo/server/pages/static_path.hpp"

namespace korvo::pages {
namespace fs = std::filesystem;

// Serves as the path test of the routing table's first row, which has an empty pattern.
bool is_shared_asset_path(const std::string& path) { return visual::shared_asset_file(path).has_value(); }

void get_shared_asset(const PageFiles& files, http::H& h, const http::RouteParams&, const http::Json&) {
  // Looks the path up again because the path test passes on only yes or no, not the file it found.
  auto relative = visual::shared_asset_file(h.path());
  if (!relative) {
    h.send_error_page(404);
    return;
  }
  file(h, files, files.config.assets_root / fs::path(*relative));
}

void get_index(const PageFiles& files, http::H& h, const http::RouteParams&, const http::Json&) {
  // The type is given in full because media_type would answer "text/html" without a charset.
  file(h, files, files.config.resource_root / "index.html", "text/html; charset=utf-8");
}

void get_static(const PageFiles& files, http::H& h, const http::RouteParams& params, const http::Json&) {
  // This only confines the path; whether a file is there is checked by file(), which answers 404
  // itself.
  auto found = resolve_static(files.config.static_dir(), params.name);
  if (!found) {
    h.send_error_page(404);
    return;
  }
  file(h, files, *found);
}

}  // namespace korvo::pages
