/*
 * Looks up and stores page selections under one mutex, with a single data state for the whole map:
 * find misses on any other state, and keep empties the map before storing under a new one.
 */
#include "korvo/server/api/works/page_selections.hpp"

#include <algorithm>
#include <utility>

namespace korvo::api {

std::optional<PageSelection> PageSelections::find(const std::string& key, const store::DataState& state) {
  std::lock_guard lock(mutex_);
  if (state != state_) return std::nullopt;
  auto found = kept_.find(key);
  if (found == kept_.end()) return std::nullopt;
  found->second.last_used = std::chrono::steady_clock::now();
  return found->second.selection;
}

// Takes no lock itself; the caller must hold mutex_.
std::size_t PageSelections::kept_ids() const {
  std::size_t ids = 0;
  for (const auto& [key, kept] : kept_) ids += kept.selection.ids ? kept.selection.ids->size() : 0;
  return ids;
}

void PageSelections::keep(const std::string& key, const store::DataState& state, PageSelection selection) {
  std::map<std::string, Kept> stale;  // freed after the lock is left
  std::size_t ids = selection.ids ? selection.ids->size() : 0;
  // A list over the bound by itself would push out the others and then itself in the loop below.
  if (ids > MAX_KEPT_IDS) return;
  std::lock_guard lock(mutex_);
  if (state != state_) {
    stale.swap(kept_);
    state_ = state;
  }
  kept_[key] = Kept{std::move(selection), std::chrono::steady_clock::now()};
  while (kept_.size() > MAX_KEPT || kept_ids() > MAX_KEPT_IDS) {
    auto oldest = std::min_element(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) {
      return a.second.last_used < b.second.last_used;
    });
    // The node is moved, not copied, so its ids are freed with `stale`.
    stale.insert(kept_.extract(oldest));
  }
}

}  // namespace korvo::api
