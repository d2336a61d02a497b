// The index page composition: templates filled from the product
// configuration, then put in place of the page's markers.
#include "common_core/visual/composition.hpp"

#include "common_core/core/error.hpp"
#include "common_core/core/json.hpp"
#include "common_core/visual/assets.hpp"
#include "common_core/visual/template_text.hpp"

namespace korvo::visual {
namespace {

namespace fs = std::filesystem;
using json::Json;

Json read_products(const fs::path& assets) {
  // The reader's UTF-8 check lets a byte-order mark through, since those three bytes are valid
  // UTF-8; hence the separate test below.
  std::string text = read_text_file(assets / "shared" / "products.json");
  // The reader would skip a byte-order mark silently; the file must not have one.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
    throw internal_error("Produktu konfigurācija nav derīgs JSON: tā sākas ar baitu secības zīmi (BOM).");
  }
  // The parser's exception becomes an internal_error with its message appended, so callers meet
  // the same kind of failure as for a missing file.
  try {
    return json::parse(text);
  } catch (const json::ParseError& error) {
    throw internal_error(std::string("Produktu konfigurācija nav derīgs JSON: ") + error.what());
  }
}

// The result refers into `products`, which must outlive it. The type checks come before their use:
// find on a non-object would return end() and be reported as a missing product, and the last check
// lets member() call find on an object.
const Json& product_config(const Json& products, const std::string& product) {
  if (!products.is_object()) throw internal_error("Produktu konfigurācijai jābūt JSON objektam.");
  auto found = products.find(product);
  if (found == products.end()) throw internal_error("Produktu konfigurācijā nav produkta \"" + product + "\".");
  if (!found->is_object()) throw internal_error("Produkta \"" + product + "\" konfigurācijai jābūt JSON objektam.");
  return *found;
}

// Returns a reference into `config`. A member that is present but null is found here; it is the
// caller that refuses it by its type.
const Json& member(const Json& config, const std::string& name) {
  auto found = config.find(name);
  if (found == config.end()) throw internal_error("Produkta konfigurācijā trūkst lauka \"" + name + "\".");
  return *found;
}

// Nothing is converted: a number such as 5 is refused, not written as "5".
std::string text_member(const Json& config, const std::string& name) {
  const Json& value = member(config, name);
  if (!value.is_string()) throw internal_error("Produkta konfigurācijas laukam \"" + name + "\" jābūt tekstam.");
  return value.get<std::string>();
}

// One navigation row (or the settings row) filled into "nav-row".
std::string nav_row(const Json& row, const fs::path& assets) {
  if (!row.is_object()) throw internal_error("Navigācijas rindai jābūt JSON objektam.");
  // Each member of the row becomes a placeholder value under its own name, with no fixed list of
  // names: a member "x" fills "{{x}}". A member the template does not use has no effect, so a
  // misspelt name shows up only as a placeholder left in the page.
  Values values;
  for (const auto& [key, value] : row.items()) {
    if (!value.is_string()) throw internal_error("Navigācijas rindas laukam \"" + key + "\" jābūt tekstam.");
    values.emplace_back(key, value.get<std::string>());
  }
  return component("nav-row", values, assets);
}

std::string navigation_rows(const Json& navigation, const fs::path& assets) {
  if (!navigation.is_array()) throw internal_error("Produkta konfigurācijas laukam \"navigation\" jābūt sarakstam.");
  std::string rows;
  // Rows are joined without a separator, so any line break between them comes from the template.
  // An empty list gives an empty text, and one bad row fails the whole page.
  for (const Json& row : navigation) rows += nav_row(row, assets);
  return rows;
}

// The first entry for the product wins. The view returned refers to the text behind the entry, not
// to the vector, and `what` completes the Latvian error sentence.
std::string_view lookup(const std::vector<ProductText>& table, const std::string& product, const char* what) {
  for (const auto& entry : table) {
    if (entry.product == product) return entry.text;
  }
  throw internal_error(std::string("Produktam \"") + product + "\" nav " + what + ".");
}

}  // namespace

// The vectors copy only string views, and these point at literals that last as long as the
// program.
FooterSettings family_footer() {
  return FooterSettings{
      {IDENTITIES.begin(), IDENTITIES.end()}, PORTFOLIO_URL, {PRODUCT_URLS.begin(), PRODUCT_URLS.end()}};
}

std::string component(const std::string& name, const Values& values) { return component(name, values, ASSETS); }

std::string component(const std::string& name, const Values& values, const fs::path& assets) {
  std::string text = read_text_file(assets / "shared" / (name + ".html"));
  for (const auto& [key, value] : values) {
    // Order matters: for the template "{{a}}" with a = "{{b}}" and then b = "x" the result is "x",
    // while with b listed first "{{b}}" would remain.
    text = replace_all(text, "{{" + key + "}}", value);
  }
  return text;
}

std::string render_index(std::string_view data, const std::string& product) {
  return render_index(data, product, ASSETS, family_footer());
}

std::string render_index(std::string_view data, const std::string& product, const fs::path& assets,
                         const FooterSettings& footer) {
  // Must stay alive to the end of the function, as `config` refers into it.
  Json products = read_products(assets);
  const Json& config = product_config(products, product);

  // The rows are finished HTML before the sidebar is filled, because the sidebar template takes
  // them as plain values.
  std::string navigation = navigation_rows(member(config, "navigation"), assets);
  std::string settings = nav_row(member(config, "settings"), assets);
  std::string sidebar = component(
      "sidebar", {{"brand", text_member(config, "brand")}, {"navigation", navigation}, {"settings", settings}}, assets);
  std::string topbar = component("topbar",
                                 {{"eyebrow", text_member(config, "eyebrow")},
                                  {"title", text_member(config, "title")},
                                  {"actions", text_member(config, "actions")}},
                                 assets);

  // A page without a marker is no error: that part is just left out. Text inserted here is
  // searched again by the later replacements, so a top bar marker inside the sidebar would be
  // filled as well.
  std::string page = replace_all(data, SIDEBAR_MARKER, sidebar);
  page = replace_all(page, TOPBAR_MARKER, topbar);

  // The footer texts come from tables apart from products.json, so a new product needs an entry in
  // the configuration and in both tables; otherwise the whole call throws.
  std::string identity(lookup(footer.identities, product, "identitātes"));
  std::string product_url(lookup(footer.product_urls, product, "produkta adreses"));
  // Only these three values are escaped; the configuration is trusted HTML.
  std::string footer_html = component("footer",
                                      {{"identity", escape_html(identity)},
                                       {"portfolio_url", escape_html(footer.portfolio_url)},
                                       {"product_url", escape_html(product_url)}},
                                      assets);
  return replace_all(page, FOOTER_MARKER, footer_html);
}

}  // namespace korvo::visual
