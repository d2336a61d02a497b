// An answer body kept as a list of chunks of about a mebibyte, for answers
// written piece by piece as their data is read (the listings). Appending
// never moves what is already written, so a body costs its own size and
// little more, never the twice its size of a string that doubles as it
// grows. A finished body is read-only and may be sent by many threads at
// once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace korvo::http {

class ChunkedBody {
 public:
  // The chunk being written: append to it freely between two settle()s,
  // up to about SLACK bytes at a time without it moving.
  std::string& tail() { return chunks_.back(); }
  // Call between two pieces: starts a new chunk when the tail is full, and
  // keeps room for the next piece.
  void settle();
  // Call once, after the last piece: gives back the tail's unused room.
  void finish();

  std::size_t size() const;
  const std::vector<std::string>& chunks() const { return chunks_; }

  static constexpr std::size_t CHUNK = std::size_t{1024} * 1024;
  static constexpr std::size_t SLACK = std::size_t{64} * 1024;

 private:
  std::vector<std::string> chunks_ = std::vector<std::string>(1);
};

using SharedBody = std::shared_ptr<const ChunkedBody>;

// A new, empty body to be shared once written. When a large one is freed,
// the freed memory is handed back to the system at once rather than kept
// by the allocator for later: a listing of tens of megabytes must not stay
// resident after its last reader is done.
std::shared_ptr<ChunkedBody> new_shared_body();

}  // namespace korvo::http
