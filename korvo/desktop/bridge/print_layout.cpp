// Reading the page's @page margins and the document's page foot.
#include "korvo/desktop/bridge/print_layout.hpp"

#include <string>

namespace korvo::desktop {
namespace {

// Finds the first @page rule with margins among the page's style sheets (a
// print style sheet is among them whatever its media) and gives its
// margins in millimetres, measured by the engine itself so that any unit
// counts: {top, right, bottom, left}, or null.
constexpr const char* PAGE_MARGINS_SCRIPT = R"JS((() => {
  const millimetres = (length) => {
    const probe = document.createElement('div');
    probe.style.cssText = 'position:absolute;visibility:hidden;height:0;width:' + length;
    document.body.appendChild(probe);
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    return width * 25.4 / 96;
  };
  for (const sheet of Array.from(document.styleSheets)) {
    let rules = [];
    try { rules = Array.from(sheet.cssRules); } catch (e) { continue; }
    for (const rule of rules) {
      if (rule.type !== CSSRule.PAGE_RULE || rule.selectorText || !rule.style.marginTop) continue;
      const style = rule.style;
      return { top: millimetres(style.marginTop), right: millimetres(style.marginRight),
               bottom: millimetres(style.marginBottom), left: millimetres(style.marginLeft) };
    }
  }
  return null;
})())JS";

std::optional<double> millimetres(const json::Json& margins, const char* side) {
  auto found = margins.find(side);
  if (found == margins.end() || !found->is_number()) return std::nullopt;
  double value = found->get<double>();
  if (!(value >= 0 && value < 100)) return std::nullopt;  // not a margin of an A4 sheet
  return value;
}

}  // namespace

std::optional<PrintPage> page_sheet(Window& window) {
  json::Json margins;
  try {
    margins = window.evaluate_js(PAGE_MARGINS_SCRIPT);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!margins.is_object()) return std::nullopt;
  auto top = millimetres(margins, "top");
  auto right = millimetres(margins, "right");
  auto bottom = millimetres(margins, "bottom");
  auto left = millimetres(margins, "left");
  if (!top || !right || !bottom || !left) return std::nullopt;
  PrintPage sheet;
  sheet.top_mm = *top;
  sheet.right_mm = *right;
  sheet.bottom_mm = *bottom;
  sheet.left_mm = *left;
  return sheet;
}

PageFoot document_foot(const json::Json& document_id, const PrintPage& sheet) {
  PageFoot foot;
  foot.left = document_id.is_string() ? document_id.get<std::string>() : "";
  foot.right = [](int page, int pages) { return "Lapa " + std::to_string(page) + " no " + std::to_string(pages); };
  foot.left_mm = sheet.left_mm;
  foot.right_mm = sheet.right_mm;
  foot.bottom_mm = sheet.bottom_mm;
  return foot;
}

}  // namespace korvo::desktop
