// The kept symbols: a list in order of use and an index by payload, under
// one mutex that is never held while a symbol is drawn.
#include "korvo/server/api/qr/qr_symbols.hpp"

#include "korvo/server/api/qr/qr_api.hpp"

namespace korvo::api {

std::size_t QrSymbols::cost(const Kept& kept) {
  // The texts and a rough share for the list node, the index entry and the
  // shared count.
  constexpr std::size_t BOOKKEEPING = 128;
  return kept.payload.size() + kept.svg->size() + BOOKKEEPING;
}

std::shared_ptr<const std::string> QrSymbols::svg_for(const std::string& payload) const {
  {
    std::lock_guard lock(mutex_);
    auto found = by_payload_.find(payload);
    if (found != by_payload_.end()) {
      recent_.splice(recent_.begin(), recent_, found->second);
      return found->second->svg;
    }
  }
  auto svg = std::make_shared<const std::string>(qr_svg_for_text(payload));
  Kept drawn{payload, svg};
  const std::size_t drawn_cost = cost(drawn);
  if (drawn_cost > limits_.bytes || limits_.entries == 0) return svg;

  std::lock_guard lock(mutex_);
  if (by_payload_.count(payload)) return svg;  // kept meanwhile by another thread
  while (!recent_.empty() && (recent_.size() + 1 > limits_.entries || bytes_ + drawn_cost > limits_.bytes)) {
    bytes_ -= cost(recent_.back());
    by_payload_.erase(recent_.back().payload);
    recent_.pop_back();
  }
  recent_.push_front(std::move(drawn));
  by_payload_.emplace(recent_.front().payload, recent_.begin());
  bytes_ += drawn_cost;
  return svg;
}

std::size_t QrSymbols::entries() const {
  std::lock_guard lock(mutex_);
  return recent_.size();
}

std::size_t QrSymbols::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace korvo::api
