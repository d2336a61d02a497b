// The plain object layout of a PDF file, as the window's engine (Skia)
// writes it: numbered objects one after the other, streams of a direct
// length, one classic cross-reference table and trailer. The reader gives
// the objects as views into the file; the writer puts them, changed or new,
// into a new file with its own cross-reference table. Any other form (an
// incremental update, object streams, a cross-reference stream) is not
// read, so that the callers leave such a file as it is. Pure functions;
// safe from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::desktop::pdf {

struct PdfObject {
  int number = 0;
  int generation = 0;
  std::string_view dictionary;             // between "obj" and "stream" (or "endobj")
  std::optional<std::string_view> stream;  // the raw stream data
  std::string_view whole;                  // "N G obj" up to and with "endobj"
};

struct PdfFile {
  std::string_view header;  // up to the first object
  std::vector<PdfObject> objects;
  std::string_view trailer;  // the trailer's dictionary
};

// PDF's white space.
bool is_space(char c);

// A cursor over PDF text.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  std::size_t at() const { return at_; }
  void move_to(std::size_t at) { at_ = at; }
  bool done() const { return at_ >= text_.size(); }
  void skip_space() {
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  }
  // Moves past `expected` when the text goes on with it.
  bool word(std::string_view expected);
  // A whole number (with its sign) at the cursor.
  std::optional<long long> integer();

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The file's objects, or nothing when it is not of the plain form.
std::optional<PdfFile> read_pdf(std::string_view pdf);

// The value of a direct whole number after `key` ("/Length 123"); nothing
// when the key is missing, is followed by anything else, or names an object.
std::optional<long long> direct_number(std::string_view dictionary, std::string_view key);

// The object number of a reference after `key` ("/FontFile2 14 0 R").
std::optional<int> reference(std::string_view dictionary, std::string_view key);

// `dictionary` with the direct number after `key` set to `value` (unchanged
// when it has none).
std::string with_number(std::string_view dictionary, std::string_view key, std::size_t value);

// A zlib stream inflated (`expected`: its size when known, else 0), or
// deflated at level 9; nothing when zlib fails.
std::optional<std::string> inflate_all(std::string_view data, std::size_t expected);
std::optional<std::string> deflate_all(std::string_view data);

// The whole text of an object: "N G obj", the dictionary, the stream with
// its keywords when there is one, "endobj". `dictionary` must carry the
// stream's /Length.
std::string object_text(int number, int generation, std::string_view dictionary,
                        std::optional<std::string_view> stream = std::nullopt);

// The file again: every object as it was, or as `changed` gives it (whole
// texts by object number); numbers of `changed` that the file lacks are new
// objects, written after the others. A new cross-reference table and the
// trailer with its /Size set.
std::string write_pdf(const PdfFile& file, const std::map<int, std::string>& changed);

}  // namespace korvo::desktop::pdf
