// A part of a document file read from front to back through a buffer of
// its own, so that reading a file of any size costs the buffer alone:
// piece by piece for the checks of the whole text, or byte by byte as
// nlohmann's SAX parser reads its input (through begin() and end()). It
// counts the bytes read, so a walk can tell where in the file a value
// began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <vector>

namespace korvo::data_safety {

class DocumentFile {
 public:
  // The bytes of `path` from offset `begin` up to `end` (or the file's
  // end). Throws korvo::Error with the platform's text when it cannot be
  // opened. Not for several threads at once.
  DocumentFile(const std::filesystem::path& path, std::uint64_t begin, std::uint64_t end = UINT64_MAX);
  ~DocumentFile();
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;

  // The next piece of at most the buffer's size; empty at the end. It stays
  // valid until the next read. Throws korvo::Error with the platform's text.
  std::string_view next_piece();

  // The offset in the file of the next byte to be read.
  std::uint64_t offset() const { return offset_; }
  // The byte read last (0 before the first).
  char last_byte() const { return last_; }

  // The bytes one at a time: an input iterator over the rest of the part,
  // whose copies all share this file's place.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Iterator() = default;
    explicit Iterator(DocumentFile* file) : file_(file) {}
    reference operator*() const { return file_->buffer_[file_->at_]; }
    Iterator& operator++() {
      file_->advance();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    // Every iterator at the end equals every other at the end; the others
    // equal each other (they share one place).
    bool operator==(const Iterator& other) const { return done() == other.done(); }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

   private:
    bool done() const { return file_ == nullptr || !file_->has_byte(); }
    DocumentFile* file_ = nullptr;
  };

  Iterator begin() { return Iterator(this); }
  Iterator end() { return Iterator(); }

 private:
  // Whether a byte is there to read, filling the buffer when it is spent.
  bool has_byte() {
    if (at_ < filled_) return true;
    fill();
    return at_ < filled_;
  }
  void advance() {
    last_ = buffer_[at_++];
    ++offset_;
  }
  void fill();

  int fd_ = -1;
  std::filesystem::path path_;
  std::uint64_t offset_;
  std::uint64_t end_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  char last_ = 0;
};

}  // namespace korvo::data_safety
