// The page routes: shared assets first, then "/", then "/static/...".
#include "korvo/server/pages/page_routes.hpp"

#include <mutex>
#include <optional>

#include "common_core/visual/assets.hpp"
#include "korvo/server/pages/file_answer.hpp"
#include "korvo/server/pages/static_path.hpp"
#include "korvo/server/store/locations.hpp"

namespace korvo::pages {
namespace {

namespace fs = std::filesystem;

std::mutex assets_mutex;
std::optional<fs::path> assets_override;

}  // namespace

fs::path assets_dir() {
  std::lock_guard lock(assets_mutex);
  return assets_override ? *assets_override : visual::ASSETS;
}

void use_assets_dir(const fs::path& dir) {
  std::lock_guard lock(assets_mutex);
  if (dir.empty()) {
    assets_override.reset();
  } else {
    assets_override = dir;
  }
}

bool is_shared_asset_path(const std::string& path) { return visual::shared_asset_file(path).has_value(); }

void get_shared_asset(http::H& h, const http::RouteParams&, const http::Json&) {
  auto relative = visual::shared_asset_file(h.path());
  if (!relative) {
    h.send_error_page(404);
    return;
  }
  file(h, assets_dir() / fs::path(*relative));
}

void get_index(http::H& h, const http::RouteParams&, const http::Json&) {
  file(h, store::locations().root / "index.html", "text/html; charset=utf-8");
}

void get_static(http::H& h, const http::RouteParams& params, const http::Json&) {
  auto found = resolve_static(store::locations().static_dir, params.name);
  if (!found) {
    h.send_error_page(404);
    return;
  }
  file(h, *found);
}

}  // namespace korvo::pages
