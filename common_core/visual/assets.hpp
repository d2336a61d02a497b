// The folder of the page-composition files (ASSETS) and the table of the
// eight shared assets that every product of the family serves under fixed
// "/shared/" paths (PUBLIC_ASSETS).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace korvo::visual {

// The common_core folder of this program: "common_core" beside the executable
// when it holds "shared" (a packaged program), else the common_core folder of
// the source tree of a program that runs from its build tree
// (platform::build_source_tree), else "common_core" beside the executable
// all the same. Never fails.
std::filesystem::path default_assets_root();

// ASSETS: the folder with "shared" (product configuration, templates, shared
// assets) and "brand" (brand images). Fixed when the program starts.
extern const std::filesystem::path ASSETS;

// One shared asset: the URL path it is served under and its file relative to
// ASSETS ("/" separated).
struct SharedAsset {
  std::string_view url_path;
  std::string_view file;
};

// PUBLIC_ASSETS, in their fixed order. The brand image lies in "brand"
// though its URL path begins with "/shared/".
inline constexpr std::array<SharedAsset, 8> PUBLIC_ASSETS{{
    {"/shared/office-date-picker.js", "shared/office-date-picker.js"},
    {"/shared/office-text.js", "shared/office-text.js"},
    {"/shared/office-fields.js", "shared/office-fields.js"},
    {"/shared/desktop-office.css", "shared/desktop-office.css"},
    {"/shared/office-dialog.js", "shared/office-dialog.js"},
    {"/shared/pf-shared.css", "shared/pf-shared.css"},
    {"/shared/izaro-family.svg", "brand/izaro-family.svg"},
    {"/shared/ui-icons.svg", "shared/ui-icons.svg"},
}};

// The file (relative to ASSETS) of the shared asset served under `url_path`,
// compared exactly; nullopt for any other path.
std::optional<std::string_view> shared_asset_file(std::string_view url_path);

}  // namespace korvo::visual
