/*
 * Grows an answer body as a row of strings, where the writer alternates appends to the tail with
 * settle and ends with finish, and trims the allocator after a large shared body is deleted.
 */
#include "korvo/server/http/chunked_body.hpp"

#include <algorithm>
#include <numeric>

#include "korvo/server/http/free_memory.hpp"

namespace korvo::http {

void ChunkedBody::settle() {
  std::string& last = chunks_.back();
  if (last.size() >= CHUNK) {
    chunks_.emplace_back().reserve(SLACK);
  } else if (last.capacity() - last.size() < SLACK) {
    // Doubles the room up to CHUNK + SLACK: with 60000 of 65536 bytes used it reserves 131072. The
    // size is below CHUNK here, so even the cap leaves SLACK bytes free.
    last.reserve(std::min(std::max(2 * last.capacity(), last.size() + SLACK), CHUNK + SLACK));
  }
}

void ChunkedBody::finish() {
  if (chunks_.size() > 1 && chunks_.back().empty()) chunks_.pop_back();
  chunks_.back().shrink_to_fit();
}

std::size_t ChunkedBody::size() const {
  return std::accumulate(chunks_.begin(), chunks_.end(), std::size_t{0},
                         [](std::size_t sum, const std::string& chunk) { return sum + chunk.size(); });
}

std::shared_ptr<ChunkedBody> new_shared_body() {
  return std::shared_ptr<ChunkedBody>(new ChunkedBody, [](ChunkedBody* body) {
    constexpr std::size_t LARGE = 4 * ChunkedBody::CHUNK;
    // Read before the delete, while the body still exists.
    bool large = body->size() > LARGE;
    delete body;
    if (large) release_free_memory();
  });
}

}  // namespace korvo::http
