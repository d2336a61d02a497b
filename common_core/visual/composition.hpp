// Composition of the index page: the three family markers of the page are
// replaced by the sidebar, the top bar and the footer, made from the shared
// templates under ASSETS/"shared" and the product configuration
// "shared/products.json". Nothing is cached: every call reads the files anew,
// so calls may run on any number of threads at once.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common_core/core/version.hpp"

namespace korvo::visual {

// Placeholder names and their texts, filled in this order.
using Values = std::vector<std::pair<std::string, std::string>>;

// A text per product key.
struct ProductText {
  std::string_view product;
  std::string_view text;
};

// The footer's identity per product key ("·" is U+00B7).
inline constexpr std::array<ProductText, 2> IDENTITIES{{
    {"korvo", "KORVO \u00B7 v" KORVO_VERSION_TEXT},
    {"pelta", "PELTA \u00B7 v0.25"},
}};

// The maker's portfolio page.
inline constexpr std::string_view PORTFOLIO_URL = "https://izaro.example/portfolio";

// Each product's entry on the family's overview page.
inline constexpr std::array<ProductText, 2> PRODUCT_URLS{{
    {"korvo", "https://izaro.example/produkti#korvo"},
    {"pelta", "https://izaro.example/produkti#pelta"},
}};

// The family markers, exactly as the index page writes them.
inline constexpr std::string_view SIDEBAR_MARKER = "<!-- family-sidebar -->";
inline constexpr std::string_view TOPBAR_MARKER = "<!-- family-topbar -->";
inline constexpr std::string_view FOOTER_MARKER = "<!-- family-footer -->";

// What the footer shows: the identity table and the two link settings.
struct FooterSettings {
  std::vector<ProductText> identities;
  std::string_view portfolio_url;
  std::vector<ProductText> product_urls;
};

// The settings of this program: IDENTITIES, PORTFOLIO_URL and PRODUCT_URLS.
FooterSettings family_footer();

// The template ASSETS/"shared"/(name + ".html") with every "{{key}}" of each
// entry of `values`, in order, replaced by its value unescaped; a value that
// holds a later key's placeholder gets it replaced too, and placeholders
// without a value stay. Throws korvo::Error when the template is missing,
// unreadable or not UTF-8.
std::string component(const std::string& name, const Values& values);
// The same over another assets folder.
std::string component(const std::string& name, const Values& values, const std::filesystem::path& assets);

// The index page `data` (bytes, not re-encoded) with the sidebar, top bar and
// footer of `product` in place of their markers, replaced in that order, every
// occurrence of each. Throws korvo::Error for a missing or unreadable file, a
// product configuration that is not JSON (or starts with a byte-order mark), a
// product missing from it or from the identity table, a missing member, or a
// non-text value where a text is required.
std::string render_index(std::string_view data, const std::string& product);
// The same over another assets folder and footer settings.
std::string render_index(std::string_view data, const std::string& product, const std::filesystem::path& assets,
                         const FooterSettings& footer);

}  // namespace korvo::visual
