// Writing the page feet into a printed PDF: each page's contents become
// [an opening "q", its own streams, the foot], the foot's stream starting
// with "Q" so that it draws in the page's own coordinates whatever the page
// left behind, and the two standard fonts join the page's font resources.
#include "korvo/desktop/pdf/page_feet.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "korvo/desktop/pdf/pdf_file.hpp"

namespace korvo::desktop {
namespace {

using pdf::is_space;
using pdf::PdfObject;
using pdf::Reader;

constexpr double POINTS_PER_MM = 72.0 / 25.4;
constexpr const char* SANS = "KorvoFootSans";
constexpr const char* MONO = "KorvoFootMono";

// Helvetica's advance widths of the printable ASCII characters (32 to 126),
// in thousandths of the font size (its AFM file).
constexpr std::array<int, 95> HELVETICA_WIDTHS = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};

std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) out += c >= 32 && c <= 126 ? c : '?';
  return out;
}

double helvetica_width(std::string_view text, double size) {
  int units = 0;
  for (char c : text) units += HELVETICA_WIDTHS[static_cast<std::size_t>(c - 32)];
  return units * size / 1000.0;
}

// A PDF literal string of printable ASCII.
std::string literal(std::string_view text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Where the dictionary that opens at `open` ("<<") ends, just after its ">>".
std::optional<std::size_t> dictionary_end(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t at = open; at + 1 < text.size(); ++at) {
    if (text[at] == '(') return std::nullopt;  // strings are not expected in these dictionaries
    if (text[at] == '<' && text[at + 1] == '<') {
      ++depth;
      ++at;
    } else if (text[at] == '>' && text[at + 1] == '>') {
      ++at;
      if (--depth == 0) return at + 1;
    }
  }
  return std::nullopt;
}

// The position just after `key` as a whole name in `text` from `from`, or nothing.
std::optional<std::size_t> key_end(std::string_view text, std::string_view key, std::size_t from = 0) {
  for (std::size_t at = text.find(key, from); at != std::string_view::npos; at = text.find(key, at + 1)) {
    std::size_t after = at + key.size();
    if (after >= text.size() || is_space(text[after]) || text[after] == '[' || text[after] == '<' ||
        text[after] == '/') {
      return after;
    }
  }
  return std::nullopt;
}

// The name after "/Type" ("Page" or "Pages").
std::string type_of(std::string_view dictionary) {
  auto at = key_end(dictionary, "/Type");
  if (!at) return "";
  Reader reader(dictionary);
  reader.move_to(*at);
  reader.skip_space();
  if (!reader.word("/")) return "";
  std::size_t start = reader.at(), end = start;
  while (end < dictionary.size() && !is_space(dictionary[end]) && dictionary[end] != '/' && dictionary[end] != '>' &&
         dictionary[end] != '<' && dictionary[end] != '[') {
    ++end;
  }
  return std::string(dictionary.substr(start, end - start));
}

// The references "N G R" of the array after `key`; nothing when it is not such an array.
std::optional<std::vector<int>> reference_array(std::string_view dictionary, std::string_view key) {
  auto at = key_end(dictionary, key);
  if (!at) return std::nullopt;
  Reader reader(dictionary);
  reader.move_to(*at);
  reader.skip_space();
  if (!reader.word("[")) return std::nullopt;
  std::vector<int> numbers;
  while (true) {
    reader.skip_space();
    if (reader.word("]")) return numbers;
    auto number = reader.integer();
    reader.skip_space();
    auto generation = reader.integer();
    reader.skip_space();
    if (!number || !generation || !reader.word("R")) return std::nullopt;
    numbers.push_back(static_cast<int>(*number));
  }
}

// The four numbers of the array after `key` ("/MediaBox [0 0 595 842]").
std::optional<std::array<double, 4>> box(std::string_view dictionary, std::string_view key) {
  auto at = key_end(dictionary, key);
  if (!at) return std::nullopt;
  std::size_t open = dictionary.find('[', *at);
  std::size_t close = dictionary.find(']', *at);
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  std::array<double, 4> values{};
  const char* cursor = dictionary.data() + open + 1;
  const char* end = dictionary.data() + close;
  for (double& value : values) {
    while (cursor < end && is_space(*cursor)) ++cursor;
    auto [next, error] = std::from_chars(cursor, end, value);
    if (error != std::errc()) return std::nullopt;
    cursor = next;
  }
  return values;
}

struct Page {
  int number = 0;
  std::array<double, 4> media{0, 0, 595, 842};
};

// The pages of the tree under `node`, in order; false when the tree cannot be read.
bool collect_pages(const std::map<int, const PdfObject*>& objects, int node, std::array<double, 4> media,
                   std::vector<Page>& pages, int depth = 0) {
  auto found = objects.find(node);
  if (found == objects.end() || depth > 32) return false;
  std::string_view dictionary = found->second->dictionary;
  if (auto own = box(dictionary, "/MediaBox")) media = *own;
  std::string type = type_of(dictionary);
  if (type == "Page") {
    pages.push_back({node, media});
    return true;
  }
  if (type != "Pages") return false;
  auto kids = reference_array(dictionary, "/Kids");
  if (!kids) return false;
  for (int kid : *kids) {
    if (!collect_pages(objects, kid, media, pages, depth + 1)) return false;
  }
  return true;
}

// The page's dictionary with its contents `[opening, own..., foot]` and the
// feet's fonts among its font resources; nothing when either is not written
// in the page itself.
std::optional<std::string> page_with_foot(std::string_view dictionary, int opening, int foot, int sans, int mono) {
  // The contents: one reference or an array of them.
  auto contents_at = key_end(dictionary, "/Contents");
  if (!contents_at) return std::nullopt;
  Reader reader(dictionary);
  reader.move_to(*contents_at);
  reader.skip_space();
  std::size_t value_start = reader.at();
  std::vector<int> own;
  if (auto listed = reference_array(dictionary, "/Contents")) {
    own = *listed;
    std::size_t close = dictionary.find(']', value_start);
    reader.move_to(close + 1);
  } else {
    auto number = reader.integer();
    reader.skip_space();
    auto generation = reader.integer();
    reader.skip_space();
    if (!number || !generation || !reader.word("R")) return std::nullopt;
    own.push_back(static_cast<int>(*number));
  }
  std::size_t value_end = reader.at();
  std::string contents = "[" + std::to_string(opening) + " 0 R";
  for (int number : own) contents += " " + std::to_string(number) + " 0 R";
  contents += " " + std::to_string(foot) + " 0 R]";

  // The fonts: into the page's own resource dictionary.
  auto resources_at = key_end(dictionary, "/Resources");
  if (!resources_at) return std::nullopt;
  reader.move_to(*resources_at);
  reader.skip_space();
  std::size_t resources_open = reader.at();
  if (!reader.word("<<")) return std::nullopt;
  auto resources_end = dictionary_end(dictionary, resources_open);
  if (!resources_end) return std::nullopt;
  std::string fonts = "/" + std::string(SANS) + " " + std::to_string(sans) + " 0 R /" + std::string(MONO) + " " +
                      std::to_string(mono) + " 0 R";
  std::size_t insert_at = 0;
  std::string inserted;
  std::string_view resources = dictionary.substr(resources_open, *resources_end - resources_open);
  if (auto font_at = key_end(resources, "/Font")) {
    Reader font_reader(resources);
    font_reader.move_to(*font_at);
    font_reader.skip_space();
    if (!font_reader.word("<<")) return std::nullopt;  // a font dictionary of its own object
    insert_at = resources_open + font_reader.at();
    inserted = fonts + " ";
  } else {
    insert_at = resources_open + 2;
    inserted = "/Font <<" + fonts + ">> ";
  }

  // Both changes, the later one in the text first.
  std::string page(dictionary);
  auto apply = [&](std::size_t at, std::size_t length, const std::string& text) { page.replace(at, length, text); };
  if (insert_at > value_end) {
    apply(insert_at, 0, inserted);
    apply(value_start, value_end - value_start, contents);
  } else if (insert_at < value_start) {
    apply(value_start, value_end - value_start, contents);
    apply(insert_at, 0, inserted);
  } else {
    return std::nullopt;  // the two overlap: not a page dictionary as expected
  }
  return page;
}

std::string stream_object(int number, const std::string& content) {
  return pdf::object_text(number, 0, "<</Length " + std::to_string(content.size()) + ">>", content);
}

}  // namespace

std::string add_page_feet(std::string_view original, const PageFoot& foot) {
  auto file = pdf::read_pdf(original);
  if (!file || file->objects.empty()) return std::string(original);
  std::map<int, const PdfObject*> objects;
  for (const auto& object : file->objects) objects[object.number] = &object;
  auto root = pdf::reference(file->trailer, "/Root");
  auto catalog = root ? objects.find(*root) : objects.end();
  if (catalog == objects.end()) return std::string(original);
  auto tree = pdf::reference(catalog->second->dictionary, "/Pages");
  std::vector<Page> pages;
  if (!tree || !collect_pages(objects, *tree, {0, 0, 595, 842}, pages) || pages.empty()) return std::string(original);

  int next = objects.rbegin()->first + 1;
  int sans = next++, mono = next++, opening = next++;
  std::map<int, std::string> changed;
  changed[sans] =
      pdf::object_text(sans, 0, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding>>");
  changed[mono] =
      pdf::object_text(mono, 0, "<</Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding>>");
  changed[opening] = stream_object(opening, "q\n");

  std::string left = printable(foot.left);
  int count = static_cast<int>(pages.size());
  for (int index = 0; index < count; ++index) {
    const Page& page = pages[static_cast<std::size_t>(index)];
    int stamp = next++;
    auto dictionary = page_with_foot(objects.at(page.number)->dictionary, opening, stamp, sans, mono);
    if (!dictionary) return std::string(original);
    const PdfObject& own = *objects.at(page.number);
    changed[page.number] = pdf::object_text(own.number, own.generation, *dictionary);

    std::string right = printable(foot.right ? foot.right(index + 1, count) : "");
    double size = foot.size_pt;
    double baseline = page.media[1] + foot.bottom_mm * POINTS_PER_MM / 2 - size * 0.3;
    double left_x = page.media[0] + foot.left_mm * POINTS_PER_MM;
    double right_x = page.media[2] - foot.right_mm * POINTS_PER_MM - helvetica_width(right, size);
    std::string content = "Q\n0.2 g\n";
    if (!left.empty()) {
      content += "BT /" + std::string(MONO) + " " + number_text(size) + " Tf " + number_text(left_x) + " " +
                 number_text(baseline) + " Td " + literal(left) + " Tj ET\n";
    }
    if (!right.empty()) {
      content += "BT /" + std::string(SANS) + " " + number_text(size) + " Tf " + number_text(right_x) + " " +
                 number_text(baseline) + " Td " + literal(right) + " Tj ET\n";
    }
    changed[stamp] = stream_object(stamp, content);
  }
  return pdf::write_pdf(*file, changed);
}

}  // namespace korvo::desktop
