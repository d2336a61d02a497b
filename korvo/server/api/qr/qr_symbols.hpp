// The drawn symbols of recent payloads, so that a record shown again draws
// nothing: the drawing (qrcodegen's choice of mask above all) is what a QR
// answer costs, its payload is cheap. The payload text itself is the key, so
// a kept symbol can never be stale: whatever changed a record's rows (a save,
// an import, a restore, another program on the file) changed its payload,
// and an unchanged payload has the same symbol.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvo::api {

class QrSymbols {
 public:
  // How much is kept: at most `entries` symbols, and at most `bytes` of
  // payloads and their SVG documents together.
  struct Limits {
    std::size_t entries;
    std::size_t bytes;
  };
  // A few hundred records' symbols (a symbol is some 10 to 60 KiB).
  static constexpr Limits DEFAULT_LIMITS{1024, std::size_t{16} << 20};

  explicit QrSymbols(Limits limits = DEFAULT_LIMITS) : limits_(limits) {}

  // The SVG of `payload` (qr_svg_for_text): the kept one, or drawn now and
  // kept, the least recently used ones given up to stay within the limits (a
  // symbol larger than them all is answered and not kept). Throws as
  // qr_svg_for_text does. Safe from several threads; the drawing runs
  // outside the lock, and two threads that miss the same payload at once
  // both draw it.
  std::shared_ptr<const std::string> svg_for(const std::string& payload) const;

  // What is kept now.
  std::size_t entries() const;
  std::size_t bytes() const;

 private:
  struct Kept {
    std::string payload;
    std::shared_ptr<const std::string> svg;
  };
  static std::size_t cost(const Kept& kept);

  Limits limits_;
  mutable std::mutex mutex_;
  mutable std::list<Kept> recent_;                                                      // the most recently used first
  mutable std::unordered_map<std::string_view, std::list<Kept>::iterator> by_payload_;  // keys view recent_
  mutable std::size_t bytes_ = 0;
};

}  // namespace korvo::api
