// Cutting the embedded fonts of a printed PDF down to the glyphs used: a
// reader of the plain object layout, the glyphs of each CID font's widths
// array, HarfBuzz's subsetter with the glyph numbers kept, and the writer.
#include "korvo/desktop/pdf/pdf_fonts.hpp"

#include <hb-subset.h>
#include <zlib.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace korvo::desktop {
namespace {

// Beyond this many glyphs a widths array is not believed (DejaVu has 6000).
constexpr unsigned MAX_GLYPHS = 65536;

// One indirect object. Its views point into the PDF text given to read_pdf, so that text must
// outlive the object.
struct PdfObject {
  int number = 0;
  int generation = 0;
  std::string_view dictionary;             // between "obj" and "stream" (or "endobj")
  std::optional<std::string_view> stream;  // the raw stream data
  std::string_view whole;                  // "N G obj" up to and with "endobj"
};

// The three parts the writer needs again. The old cross-reference table is not kept, since its
// offsets are computed anew.
struct PdfFile {
  std::string_view header;  // up to the first object
  std::vector<PdfObject> objects;
  std::string_view trailer;  // the trailer's dictionary
};

// The six white-space characters of PDF syntax, NUL among them.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// A cursor over a text it does not own. A failed word() or integer() leaves the position where it
// was, so a caller can try one form and then another; neither skips leading space, which is why
// calls to skip_space() stand between them.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  std::size_t at() const { return at_; }
  void move_to(std::size_t at) { at_ = at; }
  bool done() const { return at_ >= text_.size(); }
  void skip_space() {
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  }
  // Matches a prefix, not a whole token: what follows `expected` is left for the caller to check.
  bool word(std::string_view expected) {
    if (text_.substr(at_).starts_with(expected)) {
      at_ += expected.size();
      return true;
    }
    return false;
  }
  std::optional<long long> integer() {
    long long value = 0;
    auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), value);
    // A number too large for long long counts as no number, just like text without digits.
    if (error != std::errc() || end == text_.data() + at_) return std::nullopt;
    at_ = static_cast<std::size_t>(end - text_.data());
    return value;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The value of a direct whole number after `key` ("/Length 123"); nothing
// when the key is missing, is followed by anything else, or names an object.
std::optional<long long> direct_number(std::string_view dictionary, std::string_view key) {
  for (std::size_t at = dictionary.find(key); at != std::string_view::npos; at = dictionary.find(key, at + 1)) {
    std::size_t after = at + key.size();
    if (after < dictionary.size() && !is_space(dictionary[after])) continue;  // "/Length1" is not "/Length"
    Reader reader(dictionary);
    reader.move_to(after);
    reader.skip_space();
    auto value = reader.integer();
    if (!value) return std::nullopt;
    reader.skip_space();
    std::size_t rest = reader.at();
    // A second cursor looks ahead for another number. "/Length 12 /Filter" gives 12, but in
    // "/Length 12 0 R" the 0 is found and the 12 is not taken for a length.
    Reader probe(dictionary);
    probe.move_to(rest);
    if (probe.integer()) {  // "12 0 R": a reference
      return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

// The object number of a reference after `key` ("/FontFile2 14 0 R").
std::optional<int> reference(std::string_view dictionary, std::string_view key) {
  std::size_t at = dictionary.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  Reader reader(dictionary);
  reader.move_to(at + key.size());
  reader.skip_space();
  auto number = reader.integer();
  reader.skip_space();
  auto generation = reader.integer();
  reader.skip_space();
  if (!number || !generation || !reader.word("R")) return std::nullopt;
  return static_cast<int>(*number);
}

// Reads a file made of a header, numbered objects, one "xref" table and one trailer. Anything
// outside that layout gives nothing, and shrink_embedded_fonts then returns its input unchanged; a
// partly understood file must not be rewritten, because objects missed here would be lost from the
// output.
std::optional<PdfFile> read_pdf(std::string_view pdf) {
  if (!pdf.starts_with("%PDF-")) return std::nullopt;
  PdfFile file;
  Reader reader(pdf);
  // The header: the version line and comment lines (a binary marker).
  while (!reader.done() && pdf[reader.at()] == '%') {
    std::size_t end = pdf.find('\n', reader.at());
    if (end == std::string_view::npos) return std::nullopt;
    reader.move_to(end + 1);
  }
  file.header = pdf.substr(0, reader.at());
  std::set<int> numbers;
  while (true) {
    reader.skip_space();
    if (reader.done()) return std::nullopt;
    // The objects end here. A file that has a cross-reference stream in place of the table does
    // not reach this break and is refused.
    if (pdf.substr(reader.at()).starts_with("xref")) break;
    std::size_t start = reader.at();
    auto number = reader.integer();
    reader.skip_space();
    auto generation = reader.integer();
    reader.skip_space();
    if (!number || !generation || *number <= 0 || !reader.word("obj")) return std::nullopt;
    if (!numbers.insert(static_cast<int>(*number)).second) return std::nullopt;  // an incremental update
    std::size_t body = reader.at();
    // In a stream object this may hit bytes inside the binary data. That does no harm: there `end`
    // just shows that the stream keyword comes first, and the real end is found through /Length.
    std::size_t end = pdf.find("endobj", body);
    if (end == std::string_view::npos) return std::nullopt;
    PdfObject object{static_cast<int>(*number), static_cast<int>(*generation), {}, std::nullopt, {}};
    std::size_t keyword = pdf.find("stream", body);
    // The keyword must follow white space or ">" and be followed by a line end, so "stream" inside
    // a longer name or in "endstream" is not taken for it.
    bool has_stream = keyword != std::string_view::npos && keyword < end && keyword > body &&
                      (is_space(pdf[keyword - 1]) || pdf[keyword - 1] == '>') && keyword + 6 < pdf.size() &&
                      (pdf[keyword + 6] == '\n' || pdf[keyword + 6] == '\r');
    if (has_stream) {
      object.dictionary = pdf.substr(body, keyword - body);
      // The data is measured by /Length and not by searching for "endstream", which compressed
      // bytes could contain by chance. A length held in another object is not looked up; the file
      // is refused.
      auto length = direct_number(object.dictionary, "/Length");
      if (!length || *length < 0) return std::nullopt;
      std::size_t data = keyword + 6;
      // The line end after the keyword is not part of the data: two bytes for CR LF, otherwise
      // one.
      data += pdf.substr(data).starts_with("\r\n") ? 2 : 1;
      if (data + static_cast<std::size_t>(*length) > pdf.size()) return std::nullopt;
      object.stream = pdf.substr(data, static_cast<std::size_t>(*length));
      reader.move_to(data + static_cast<std::size_t>(*length));
      reader.skip_space();
      // Finding both closing keywords right after the data confirms that the length was true.
      if (!reader.word("endstream")) return std::nullopt;
      reader.skip_space();
      if (!reader.word("endobj")) return std::nullopt;
    } else {
      object.dictionary = pdf.substr(body, end - body);
      reader.move_to(end + 6);
    }
    // Unchanged objects are later copied from this view byte for byte.
    object.whole = pdf.substr(start, reader.at() - start);
    file.objects.push_back(object);
  }
  std::size_t trailer = pdf.find("trailer", reader.at());
  std::size_t startxref = pdf.find("startxref", reader.at());
  if (trailer == std::string_view::npos || startxref == std::string_view::npos || startxref < trailer) {
    return std::nullopt;
  }
  // The 7 skips the word "trailer". The text can be reused as it is because objects keep their
  // numbers, so its references still hold.
  file.trailer = pdf.substr(trailer + 7, startxref - trailer - 7);
  while (!file.trailer.empty() && is_space(file.trailer.front())) file.trailer.remove_prefix(1);
  while (!file.trailer.empty() && is_space(file.trailer.back())) file.trailer.remove_suffix(1);
  // Either key points to further cross-reference data elsewhere in the file, whose offsets would
  // be wrong once objects move.
  if (file.trailer.find("/Prev") != std::string_view::npos || file.trailer.find("/XRefStm") != std::string_view::npos) {
    return std::nullopt;
  }
  // Nothing may follow the one end-of-file marker.
  std::size_t eof = pdf.find("%%EOF", startxref);
  if (eof == std::string_view::npos) return std::nullopt;
  // Trailing white space is accepted; other bytes could be an appended update that the rewrite
  // would drop.
  for (std::size_t i = eof + 5; i < pdf.size(); ++i) {
    if (!is_space(pdf[i])) return std::nullopt;
  }
  return file;
}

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

// Inflates zlib data of a size not known for certain. `expected` is a starting size, not a limit;
// when it is 0 the guess is four times the input, so 1000 bytes start with a 4000-byte buffer that
// doubles when full.
std::optional<std::string> inflate_all(std::string_view data, std::size_t expected) {
  std::string out(expected > 0 ? expected : data.size() * 4, '\0');
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.total_out >= out.size()) out.resize(out.size() * 2);
    // Set again on each pass, since resize may have moved the buffer; total_out is the count
    // written so far and so the place to go on from.
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
  }
  std::size_t produced = stream.total_out;
  inflateEnd(&stream);
  // Data that breaks off early or is corrupt leaves another status, and the partial output is
  // discarded.
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

std::optional<std::string> deflate_all(std::string_view data) {
  // compressBound gives the worst case, so the buffer suffices even for data that does not
  // compress. compress2 then overwrites `size` with the length really used.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), 9) != Z_OK) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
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

// The dictionary `dictionary` with the direct number after `key` set to `value`.
std::string with_number(std::string_view dictionary, std::string_view key, std::size_t value) {
  // Finds the key by the same rule as direct_number, so setting "/Length" leaves "/Length1" alone.
  // In "/Length 5000 /Length1 9000" a value of 321 gives "/Length 321 /Length1 9000". A key that
  // is missing or has no number leaves the text as it was.
  for (std::size_t at = dictionary.find(key); at != std::string_view::npos; at = dictionary.find(key, at + 1)) {
    std::size_t after = at + key.size();
    if (after < dictionary.size() && !is_space(dictionary[after])) continue;
    Reader reader(dictionary);
    reader.move_to(after);
    reader.skip_space();
    std::size_t digits = reader.at();
    if (!reader.integer()) break;
    return std::string(dictionary.substr(0, digits)) + std::to_string(value) +
           std::string(dictionary.substr(reader.at()));
  }
  return std::string(dictionary);
}

// The new text of a font program's stream object, or nothing to keep it.
std::optional<std::string> smaller_font_object(const PdfObject& object, const std::set<unsigned>& glyphs) {
  if (!object.stream) return std::nullopt;
  std::string_view dictionary = object.dictionary;
  // Both spacings of a single filter name are known. A filter array, even one holding just
  // FlateDecode, counts as another filter, and that font is kept whole.
  bool flate = dictionary.find("/Filter /FlateDecode") != std::string_view::npos ||
               dictionary.find("/Filter/FlateDecode") != std::string_view::npos;
  bool other_filter = !flate && dictionary.find("/Filter") != std::string_view::npos;
  // Decode parameters may ask for a further step after inflating, which is not done here.
  if (other_filter || dictionary.find("/DecodeParms") != std::string_view::npos) return std::nullopt;
  auto declared = direct_number(dictionary, "/Length1");
  std::optional<std::string> program =
      flate ? inflate_all(*object.stream, declared ? static_cast<std::size_t>(*declared) : 0)
            : std::optional<std::string>(std::string(*object.stream));
  if (!program) return std::nullopt;
  auto subset = subset_truetype(*program, glyphs);
  // Two gains are required: the font itself must be smaller, and below its stored form must be
  // smaller than the old stream. Otherwise the original object stays.
  if (!subset || subset->size() >= program->size()) return std::nullopt;
  std::optional<std::string> stored = flate ? deflate_all(*subset) : subset;
  if (!stored || stored->size() >= object.stream->size()) return std::nullopt;
  // /Length counts the stored bytes and /Length1 the font before compression, so the two take
  // different sizes when the stream is deflated.
  std::string new_dictionary = with_number(dictionary, "/Length", stored->size());
  if (declared) new_dictionary = with_number(new_dictionary, "/Length1", subset->size());
  // The dictionary view still has the white space that surrounded it, so none is added. The line
  // end before "endstream" is not counted in /Length.
  return std::to_string(object.number) + " " + std::to_string(object.generation) + " obj" + new_dictionary +
         "stream\n" + *stored + "\nendstream\nendobj";
}

}  // namespace

// Works in two passes: first collect the glyphs used of each font program, then write the file
// again with the smaller programs. Whatever cannot be read or does not shrink falls back to the
// original bytes, so the result is not larger on account of a font.
std::string shrink_embedded_fonts(std::string_view pdf) {
  auto file = read_pdf(pdf);
  if (!file) return std::string(pdf);
  // The pointers go into file->objects, which must not change from here on.
  std::map<int, const PdfObject*> by_number;
  for (const auto& object : file->objects) by_number[object.number] = &object;

  // The glyphs of every font program, through CID font -> descriptor -> program.
  std::map<int, std::set<unsigned>> programs;
  // Kept apart from `programs` and consulted after the loop, so one font with unknown glyphs
  // protects a shared program whichever font comes first.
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
    // With the identity map a CID is itself the glyph number. Without it the numbers in /W could
    // not be used as glyphs for the subsetter.
    bool identity = dictionary.find("/CIDToGIDMap /Identity") != std::string_view::npos;
    if (!glyphs || !identity) {
      unreadable.insert(*program);  // a font whose glyphs are unknown stays whole
      continue;
    }
    // Fonts that share a program add up: {3, 4} and {4, 9} keep 3, 4 and 9.
    programs[*program].insert(glyphs->begin(), glyphs->end());
  }
  std::map<int, std::string> replaced;
  for (const auto& [number, glyphs] : programs) {
    auto found = by_number.find(number);
    if (unreadable.count(number) || found == by_number.end()) continue;
    if (auto text = smaller_font_object(*found->second, glyphs)) replaced[number] = std::move(*text);
  }
  // With nothing gained the input goes back byte for byte, without a rebuilt table.
  if (replaced.empty()) return std::string(pdf);

  std::string out(file->header);
  std::map<int, std::pair<std::size_t, int>> offsets;  // number -> offset, generation
  for (const auto& object : file->objects) {
    // Noted before the object is appended, because the table needs the offset of its first byte
    // from the start of the file.
    offsets[object.number] = {out.size(), object.generation};
    auto changed = replaced.find(object.number);
    out += changed != replaced.end() ? std::string_view(changed->second) : object.whole;
    out += '\n';
  }
  // The map is sorted by number, so its last key is the highest; it is not empty, since a
  // replacement came from one of the objects.
  int last = offsets.rbegin()->first;
  std::size_t xref = out.size();
  // Object 0 heads the list of free entries, with generation 65535. The space before the line end
  // matters: a table entry must be exactly 20 bytes long, as readers find entries by position.
  out += "xref\n0 " + std::to_string(last + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (int number = 1; number <= last; ++number) {
    auto found = offsets.find(number);
    // The table is one unbroken run of numbers, so gaps need entries too: with objects 1, 2 and 5,
    // numbers 3 and 4 are written as free.
    if (found == offsets.end()) {
      out += "0000000000 65535 f \n";
    } else {
      std::snprintf(entry, sizeof entry, "%010zu %05d n \n", found->second.first, found->second.second);
      out += entry;
    }
  }
  out += "trailer\n";
  out += file->trailer;
  // `xref` was taken before the table was appended, so it points to the "xref" keyword where a
  // reader begins.
  out += "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace korvo::desktop
