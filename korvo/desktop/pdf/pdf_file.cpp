// Reading and writing the plain object layout of a PDF file.
#include "korvo/desktop/pdf/pdf_file.hpp"

#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <set>

namespace korvo::desktop::pdf {

// read_pdf walks the text once with a Reader, from the header over each numbered object to the
// cross-reference table, and gives nothing as soon as the layout departs from what it expects. The
// header, objects and trailer it returns are views into the caller's buffer, which must therefore
// outlive the PdfFile and a later write_pdf. A caller builds a replacement object with
// inflate_all, deflate_all, with_number and object_text. write_pdf then joins old and replaced
// objects and takes every offset from the output as it grows.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// A prefix match without a check for a word's end. The cursor stays put on a mismatch, so callers
// can try one word after another; it must not lie beyond the text, where substr throws.
bool Reader::word(std::string_view expected) {
  if (text_.substr(at_).starts_with(expected)) {
    at_ += expected.size();
    return true;
  }
  return false;
}

// from_chars skips no white space and takes no plus sign, so callers call skip_space first. On
// failure, overflow included, the cursor does not move.
std::optional<long long> Reader::integer() {
  long long value = 0;
  auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), value);
  if (error != std::errc() || end == text_.data() + at_) return std::nullopt;
  at_ = static_cast<std::size_t>(end - text_.data());
  return value;
}

std::optional<long long> direct_number(std::string_view dictionary, std::string_view key) {
  for (std::size_t at = dictionary.find(key); at != std::string_view::npos; at = dictionary.find(key, at + 1)) {
    std::size_t after = at + key.size();
    if (after < dictionary.size() && !is_space(dictionary[after])) continue;  // "/Length1" is not "/Length"
    Reader reader(dictionary);
    reader.move_to(after);
    reader.skip_space();
    auto value = reader.integer();
    // The first whole match of the key decides; later ones are not tried.
    if (!value) return std::nullopt;
    reader.skip_space();
    std::size_t rest = reader.at();
    // In "/Length 120 /Filter" this second cursor meets "/" and 120 stands; in "/Length 12 0 R" it
    // reads the 0, so 12 is an object number and not a length.
    Reader probe(dictionary);
    probe.move_to(rest);
    if (probe.integer()) {  // "12 0 R": a reference
      return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

// Only the first occurrence of the key is tried. The key need not be a name: the font code passes
// "[" to read the first reference of an array.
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
  // The header keeps its last line break, so write_pdf can put the first object directly after it.
  file.header = pdf.substr(0, reader.at());
  std::set<int> numbers;
  while (true) {
    reader.skip_space();
    if (reader.done()) return std::nullopt;
    // A file with only a cross-reference stream comes to "startxref" instead, where no object
    // number can be read, and is refused below.
    if (pdf.substr(reader.at()).starts_with("xref")) break;
    std::size_t start = reader.at();
    auto number = reader.integer();
    reader.skip_space();
    auto generation = reader.integer();
    reader.skip_space();
    if (!number || !generation || *number <= 0 || !reader.word("obj")) return std::nullopt;
    if (!numbers.insert(static_cast<int>(*number)).second) return std::nullopt;  // an incremental update
    std::size_t body = reader.at();
    // For a stream object this may hit bytes inside the data. It then only shows that "stream"
    // comes first; the real end is found through /Length.
    std::size_t end = pdf.find("endobj", body);
    if (end == std::string_view::npos) return std::nullopt;
    PdfObject object{static_cast<int>(*number), static_cast<int>(*generation), {}, std::nullopt, {}};
    // An object without a stream can find the keyword of a later object here, hence the comparison
    // with `end`. The neighbouring characters rule out "stream" as part of a longer word.
    std::size_t keyword = pdf.find("stream", body);
    bool has_stream = keyword != std::string_view::npos && keyword < end && keyword > body &&
                      (is_space(pdf[keyword - 1]) || pdf[keyword - 1] == '>') && keyword + 6 < pdf.size() &&
                      (pdf[keyword + 6] == '\n' || pdf[keyword + 6] == '\r');
    if (has_stream) {
      object.dictionary = pdf.substr(body, keyword - body);
      auto length = direct_number(object.dictionary, "/Length");
      if (!length || *length < 0) return std::nullopt;
      std::size_t data = keyword + 6;
      // Exactly one line break is skipped, since any further white space already belongs to the
      // data.
      data += pdf.substr(data).starts_with("\r\n") ? 2 : 1;
      if (data + static_cast<std::size_t>(*length) > pdf.size()) return std::nullopt;
      object.stream = pdf.substr(data, static_cast<std::size_t>(*length));
      reader.move_to(data + static_cast<std::size_t>(*length));
      reader.skip_space();
      // Finding "endstream" right after the counted bytes confirms that /Length was right.
      if (!reader.word("endstream")) return std::nullopt;
      reader.skip_space();
      if (!reader.word("endobj")) return std::nullopt;
    } else {
      object.dictionary = pdf.substr(body, end - body);
      reader.move_to(end + 6);
    }
    object.whole = pdf.substr(start, reader.at() - start);
    file.objects.push_back(object);
  }
  // The table's own entries are not read: the walk above has already found the objects.
  std::size_t trailer = pdf.find("trailer", reader.at());
  std::size_t startxref = pdf.find("startxref", reader.at());
  if (trailer == std::string_view::npos || startxref == std::string_view::npos || startxref < trailer) {
    return std::nullopt;
  }
  file.trailer = pdf.substr(trailer + 7, startxref - trailer - 7);
  while (!file.trailer.empty() && is_space(file.trailer.front())) file.trailer.remove_prefix(1);
  while (!file.trailer.empty() && is_space(file.trailer.back())) file.trailer.remove_suffix(1);
  if (file.trailer.find("/Prev") != std::string_view::npos || file.trailer.find("/XRefStm") != std::string_view::npos) {
    return std::nullopt;
  }
  // Nothing may follow the one end-of-file marker.
  std::size_t eof = pdf.find("%%EOF", startxref);
  if (eof == std::string_view::npos) return std::nullopt;
  for (std::size_t i = eof + 5; i < pdf.size(); ++i) {
    if (!is_space(pdf[i])) return std::nullopt;
  }
  return file;
}

std::optional<std::string> inflate_all(std::string_view data, std::size_t expected) {
  // Without a known size the buffer starts at four times the input and doubles when full: 1000
  // bytes give 4000, then 8000.
  std::string out(expected > 0 ? expected : data.size() * 4, '\0');
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.total_out >= out.size()) out.resize(out.size() * 2);
    // Set anew each round, because resize may have moved the buffer.
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
  }
  std::size_t produced = stream.total_out;
  inflateEnd(&stream);
  // Truncated input ends the loop with an error status, so partial output is never returned.
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

std::optional<std::string> deflate_all(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), 9) != Z_OK) {
    return std::nullopt;
  }
  // compress2 has lowered `size` from the upper bound to the bytes written.
  out.resize(size);
  return out;
}

std::string with_number(std::string_view dictionary, std::string_view key, std::size_t value) {
  for (std::size_t at = dictionary.find(key); at != std::string_view::npos; at = dictionary.find(key, at + 1)) {
    std::size_t after = at + key.size();
    if (after < dictionary.size() && !is_space(dictionary[after])) continue;
    Reader reader(dictionary);
    reader.move_to(after);
    reader.skip_space();
    std::size_t digits = reader.at();
    if (!reader.integer()) break;
    // Only the digits are exchanged: "/Length 120 /Filter" with 95 becomes "/Length 95 /Filter".
    return std::string(dictionary.substr(0, digits)) + std::to_string(value) +
           std::string(dictionary.substr(reader.at()));
  }
  return std::string(dictionary);
}

std::string object_text(int number, int generation, std::string_view dictionary,
                        std::optional<std::string_view> stream) {
  // No separator is added, as a dictionary view from read_pdf still has the white space that stood
  // around it.
  std::string text = std::to_string(number) + " " + std::to_string(generation) + " obj" + std::string(dictionary);
  if (stream) {
    text += "stream\n";
    text += *stream;
    // The line break before "endstream" is not counted in /Length; read_pdf skips it as white
    // space.
    text += "\nendstream\n";
  }
  return text + "endobj";
}

std::string write_pdf(const PdfFile& file, const std::map<int, std::string>& changed) {
  std::string out(file.header);
  std::map<int, std::pair<std::size_t, int>> offsets;  // number -> offset, generation
  for (const auto& object : file.objects) {
    // Taken before the text is appended, so it is the object's first byte.
    offsets[object.number] = {out.size(), object.generation};
    auto found = changed.find(object.number);
    out += found != changed.end() ? std::string_view(found->second) : object.whole;
    out += '\n';
  }
  for (const auto& [number, text] : changed) {
    if (offsets.count(number)) continue;
    offsets[number] = {out.size(), 0};
    out += text;
    out += '\n';
  }
  // The map is sorted, so its last key is the highest number. Objects 1, 2 and 4 give "0 5", a
  // free entry for 3, and /Size 5.
  int last = offsets.empty() ? 0 : offsets.rbegin()->first;
  std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(last + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (int number = 1; number <= last; ++number) {
    auto found = offsets.find(number);
    if (found == offsets.end()) {
      out += "0000000000 65535 f \n";
    } else {
      // Each entry must be exactly 20 bytes, with the space before the line break, because readers
      // find entries by multiplication.
      std::snprintf(entry, sizeof entry, "%010zu %05d n \n", found->second.first, found->second.second);
      out += entry;
    }
  }
  out += "trailer\n";
  out += with_number(file.trailer, "/Size", static_cast<std::size_t>(last) + 1);
  out += "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace korvo::desktop::pdf
