// Cutting the embedded fonts of a printed PDF down to the glyphs used: the
// glyphs of each CID font's widths array and of its ToUnicode CMap,
// HarfBuzz's subsetter with the glyph numbers kept, the file written again
// (pdf_file.hpp).
#include "korvo/desktop/pdf/pdf_fonts.hpp"

#include <hb-subset.h>

#include <cctype>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "korvo/desktop/pdf/pdf_file.hpp"

namespace korvo::desktop {
namespace {

using pdf::direct_number;
using pdf::inflate_all;
using pdf::is_space;
using pdf::PdfObject;
using pdf::Reader;
using pdf::reference;

// Beyond this many glyphs a widths array is not believed (DejaVu has 6000).
constexpr unsigned MAX_GLYPHS = 65536;

// The glyph numbers that a CID font's widths array (/W) names, ranges and
// lists alike; nothing when the array cannot be read.
std::optional<std::set<unsigned>> glyphs_of_widths(std::string_view dictionary) {
  std::size_t key = std::string_view::npos;
  for (std::size_t at = dictionary.find("/W"); at != std::string_view::npos; at = dictionary.find("/W", at + 1)) {
    std::size_t after = at + 2;
    // Accepts "/W [" and "/W[" but passes over longer names such as "/WMode" or "/W2".
    if (after < dictionary.size() && (is_space(dictionary[after]) || dictionary[after] == '[')) {
      key = after;
      break;
    }
  }
  if (key == std::string_view::npos) return std::nullopt;
  Reader reader(dictionary);
  reader.move_to(key);
  reader.skip_space();
  if (!reader.word("[")) return std::nullopt;
  std::set<unsigned> glyphs;
  // Steps over one width. The value does not matter here, but it may be fractional or negative,
  // which integer() would not read whole.
  auto skip_number = [&] {
    std::size_t start = reader.at();
    while (!reader.done() && (std::isdigit(static_cast<unsigned char>(dictionary[reader.at()])) ||
                              dictionary[reader.at()] == '.' || dictionary[reader.at()] == '-')) {
      reader.move_to(reader.at() + 1);
    }
    return reader.at() > start;
  };
  // Two forms may be mixed: a first glyph with a list of widths, or first, last and one shared
  // width. "[3 [500 600] 10 12 700]" gives glyphs 3, 4, 10, 11 and 12.
  while (true) {
    reader.skip_space();
    if (reader.word("]")) return glyphs;
    auto first = reader.integer();
    if (!first || *first < 0 || *first >= MAX_GLYPHS) return std::nullopt;
    reader.skip_space();
    if (reader.word("[")) {
      unsigned glyph = static_cast<unsigned>(*first);
      while (true) {
        reader.skip_space();
        if (reader.word("]")) break;
        // The list sets no bound on its own length, so the glyph limit is checked again for each
        // width in it.
        if (!skip_number() || glyph >= MAX_GLYPHS) return std::nullopt;
        glyphs.insert(glyph++);
      }
    } else {
      auto last = reader.integer();
      reader.skip_space();
      // The limit on `last` also bounds the loop below, so a damaged range cannot fill the set
      // with billions of numbers.
      if (!last || *last < *first || *last >= MAX_GLYPHS || !skip_number()) return std::nullopt;
      for (long long glyph = *first; glyph <= *last; ++glyph) glyphs.insert(static_cast<unsigned>(glyph));
    }
  }
}

// The character codes that a ToUnicode CMap maps (its bfchar sources and
// bfrange spans): with Identity-H, the glyph numbers the text shows.
// Nothing when the CMap cannot be read.
std::optional<std::set<unsigned>> codes_of_cmap(std::string_view cmap) {
  std::set<unsigned> codes;
  auto hex_at = [&](std::size_t& at) -> std::optional<unsigned> {
    while (at < cmap.size() && is_space(cmap[at])) ++at;
    if (at >= cmap.size() || cmap[at] != '<') return std::nullopt;
    std::size_t end = cmap.find('>', at);
    if (end == std::string_view::npos) return std::nullopt;
    unsigned value = 0;
    auto [stop, error] = std::from_chars(cmap.data() + at + 1, cmap.data() + end, value, 16);
    if (error != std::errc() || stop != cmap.data() + end) return std::nullopt;
    at = end + 1;
    return value;
  };
  // The destination after a source: a hex string, or an array of them.
  auto skip_destination = [&](std::size_t& at) {
    while (at < cmap.size() && is_space(cmap[at])) ++at;
    if (at < cmap.size() && cmap[at] == '[') {
      std::size_t end = cmap.find(']', at);
      if (end == std::string_view::npos) return false;
      at = end + 1;
      return true;
    }
    return hex_at(at).has_value();
  };
  for (std::string_view section : {std::string_view("beginbfchar"), std::string_view("beginbfrange")}) {
    bool ranges = section == "beginbfrange";
    std::string_view closing = ranges ? "endbfrange" : "endbfchar";
    for (std::size_t at = cmap.find(section); at != std::string_view::npos; at = cmap.find(section, at)) {
      at += section.size();
      std::size_t end = cmap.find(closing, at);
      if (end == std::string_view::npos) return std::nullopt;
      while (true) {
        while (at < end && is_space(cmap[at])) ++at;
        if (at >= end) break;
        auto first = hex_at(at);
        auto last = ranges ? hex_at(at) : first;
        if (!first || !last || *last < *first || *last >= MAX_GLYPHS || !skip_destination(at) || at > end) {
          return std::nullopt;
        }
        for (unsigned code = *first; code <= *last; ++code) codes.insert(code);
      }
      at = end + closing.size();
    }
  }
  return codes;
}

// HarfBuzz objects released at the end of a scope.
template <class T, void (*release)(T*)>
struct Release {
  // The release function is part of the type, so the deleter holds no state. Owned objects in one
  // scope are released in reverse order of declaration, the face before the blob it was made from.
  void operator()(T* object) const { release(object); }
};
template <class T, void (*release)(T*)>
using Owned = std::unique_ptr<T, Release<T, release>>;

// The TrueType font `font` cut down to `glyphs` (and glyph 0), every glyph
// kept at its number; its character map keeps the characters of the glyphs
// kept. Layout tables go: a PDF reader places every glyph itself.
std::optional<std::string> subset_truetype(std::string_view font, const std::set<unsigned>& glyphs) {
  // READONLY mode lets the blob refer to the caller's bytes without a copy, so `font` must stay
  // alive until this function ends.
  Owned<hb_blob_t, hb_blob_destroy> blob(
      hb_blob_create(font.data(), static_cast<unsigned>(font.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  Owned<hb_face_t, hb_face_destroy> face(hb_face_create(blob.get(), 0));
  unsigned count = hb_face_get_glyph_count(face.get());
  // HarfBuzz gives an empty face for data it cannot read, so a count of 0 stands for "not a usable
  // font".
  if (count == 0) return std::nullopt;
  Owned<hb_subset_input_t, hb_subset_input_destroy> input(hb_subset_input_create_or_fail());
  if (!input) return std::nullopt;
  hb_set_t* kept = hb_subset_input_glyph_set(input.get());
  hb_set_add(kept, 0);
  for (unsigned glyph : glyphs) {
    // A widths array may name glyphs the font does not have; those are passed over.
    if (glyph < count) hb_set_add(kept, glyph);
  }
  Owned<hb_font_t, hb_font_destroy> scaled(hb_font_create(face.get()));
  Owned<hb_set_t, hb_set_destroy> characters(hb_set_create());
  hb_face_collect_unicodes(face.get(), characters.get());
  hb_set_t* kept_characters = hb_subset_input_unicode_set(input.get());
  for (hb_codepoint_t character = HB_SET_VALUE_INVALID; hb_set_next(characters.get(), &character);) {
    hb_codepoint_t glyph = 0;
    // Asking the subsetter for a character also brings in its glyph. Only characters whose glyph
    // is already kept are added, so this step saves map entries without making the font larger by
    // further glyphs.
    if (hb_font_get_nominal_glyph(scaled.get(), character, &glyph) && hb_set_has(kept, glyph)) {
      hb_set_add(kept_characters, character);
    }
  }
  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t table : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                         HB_TAG('k', 'e', 'r', 'n')}) {
    hb_set_add(dropped, table);
  }
  // The pages refer to glyphs by number, so renumbering would show wrong letters. With glyphs 3
  // and 40 kept, 40 stays 40 and the unused numbers between become empty.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
  Owned<hb_face_t, hb_face_destroy> subset(hb_subset_or_fail(face.get(), input.get()));
  if (!subset) return std::nullopt;
  Owned<hb_blob_t, hb_blob_destroy> result(hb_face_reference_blob(subset.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(result.get(), &length);
  if (!data || length == 0) return std::nullopt;
  // Copied out because `data` belongs to the blob, which is released on return.
  return std::string(data, length);
}

// The new text of a font program's stream object, or nothing to keep it.
std::optional<std::string> smaller_font_object(const PdfObject& object, const std::set<unsigned>& glyphs) {
  if (!object.stream) return std::nullopt;
  std::string_view dictionary = object.dictionary;
  bool flate = dictionary.find("/Filter /FlateDecode") != std::string_view::npos ||
               dictionary.find("/Filter/FlateDecode") != std::string_view::npos;
  bool other_filter = !flate && dictionary.find("/Filter") != std::string_view::npos;
  if (other_filter || dictionary.find("/DecodeParms") != std::string_view::npos) return std::nullopt;
  auto declared = direct_number(dictionary, "/Length1");
  std::optional<std::string> program =
      flate ? inflate_all(*object.stream, declared ? static_cast<std::size_t>(*declared) : 0)
            : std::optional<std::string>(std::string(*object.stream));
  if (!program) return std::nullopt;
  auto subset = subset_truetype(*program, glyphs);
  if (!subset || subset->size() >= program->size()) return std::nullopt;
  std::optional<std::string> stored = flate ? pdf::deflate_all(*subset) : subset;
  if (!stored || stored->size() >= object.stream->size()) return std::nullopt;
  std::string new_dictionary = pdf::with_number(dictionary, "/Length", stored->size());
  if (declared) new_dictionary = pdf::with_number(new_dictionary, "/Length1", subset->size());
  return pdf::object_text(object.number, object.generation, new_dictionary, *stored);
}

}  // namespace

std::string shrink_embedded_fonts(std::string_view pdf) {
  auto file = pdf::read_pdf(pdf);
  if (!file) return std::string(pdf);
  std::map<int, const PdfObject*> by_number;
  for (const auto& object : file->objects) by_number[object.number] = &object;

  // The glyphs each CID font shows as its ToUnicode CMap maps them, through
  // Type0 font -> descendant CID font.
  std::map<int, std::set<unsigned>> mapped;
  std::set<int> unmapped;
  for (const auto& object : file->objects) {
    std::string_view dictionary = object.dictionary;
    if (dictionary.find("/Type0") == std::string_view::npos) continue;
    std::size_t descendants = dictionary.find("/DescendantFonts");
    if (descendants == std::string_view::npos) continue;
    std::string_view rest = dictionary.substr(descendants);
    std::size_t open = rest.find('[');
    std::optional<int> descendant = open == std::string_view::npos ? std::nullopt : reference(rest.substr(open), "[");
    if (!descendant) continue;
    auto cmap = reference(dictionary, "/ToUnicode");
    auto found = cmap ? by_number.find(*cmap) : by_number.end();
    std::optional<std::set<unsigned>> codes;
    if (found != by_number.end() && found->second->stream) {
      bool flate = found->second->dictionary.find("/FlateDecode") != std::string_view::npos;
      auto text = flate ? inflate_all(*found->second->stream, 0)
                        : std::optional<std::string>(std::string(*found->second->stream));
      if (text) codes = codes_of_cmap(*text);
    }
    if (codes && dictionary.find("/Identity-H") != std::string_view::npos) {
      mapped[*descendant].insert(codes->begin(), codes->end());
    } else {
      unmapped.insert(*descendant);
    }
  }

  // The glyphs of every font program, through CID font -> descriptor ->
  // program: those of the widths array, which leaves out the glyphs of the
  // default width (/DW, 1000 when not given), and those of the CMap.
  std::map<int, std::set<unsigned>> programs;
  std::set<int> unreadable;
  for (const auto& object : file->objects) {
    std::string_view dictionary = object.dictionary;
    if (dictionary.find("/CIDFontType2") == std::string_view::npos) continue;
    auto descriptor = reference(dictionary, "/FontDescriptor");
    auto found = descriptor ? by_number.find(*descriptor) : by_number.end();
    if (found == by_number.end()) continue;
    auto program = reference(found->second->dictionary, "/FontFile2");
    if (!program) continue;
    auto glyphs = glyphs_of_widths(dictionary);
    bool identity = dictionary.find("/CIDToGIDMap /Identity") != std::string_view::npos;
    bool widths_name_all = direct_number(dictionary, "/DW") == 0;
    auto codes = mapped.find(object.number);
    bool known = glyphs && identity && !unmapped.count(object.number) && (widths_name_all || codes != mapped.end());
    if (!known) {
      unreadable.insert(*program);  // a font whose glyphs are unknown stays whole
      continue;
    }
    programs[*program].insert(glyphs->begin(), glyphs->end());
    if (codes != mapped.end()) programs[*program].insert(codes->second.begin(), codes->second.end());
  }
  std::map<int, std::string> replaced;
  for (const auto& [number, glyphs] : programs) {
    auto found = by_number.find(number);
    if (unreadable.count(number) || found == by_number.end()) continue;
    if (auto text = smaller_font_object(*found->second, glyphs)) replaced[number] = std::move(*text);
  }
  if (replaced.empty()) return std::string(pdf);

  return pdf::write_pdf(*file, replaced);
}

}  // namespace korvo::desktop
