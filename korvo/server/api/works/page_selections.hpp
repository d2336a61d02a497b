// What the questions of the list's pages selected, kept for the data's
// state they were read in: a later page of the same question, asked while
// that state holds, takes its count and its sum (and its ids) from here.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "korvo/server/store/change_watch.hpp"

namespace korvo::api {

struct PageSelection {
  std::int64_t count = 0;
  double total_sum = 0.0;  // the exact sum of the selected records' totals
  // Every selected id in the page's order, where the records had to be
  // read to select them; null where the database pages them by itself.
  std::shared_ptr<const std::vector<std::int64_t>> ids;
};

class PageSelections {
 public:
  // The selection kept for `key` in `state`, if any.
  std::optional<PageSelection> find(const std::string& key, const store::DataState& state);
  // Keeps `selection` for `key` in `state`; selections of another state
  // are dropped, and the least recently used beyond the bounds.
  void keep(const std::string& key, const store::DataState& state, PageSelection selection);

  // Bounds: 64 questions, and 16 MiB of kept ids (ten lists of every one
  // of 200,000 records).
  static constexpr std::size_t MAX_KEPT = 64;
  static constexpr std::size_t MAX_KEPT_IDS = std::size_t{2} * 1024 * 1024;

 private:
  struct Kept {
    PageSelection selection;
    std::chrono::steady_clock::time_point last_used;
  };
  std::size_t kept_ids() const;

  std::mutex mutex_;
  store::DataState state_;
  std::map<std::string, Kept> kept_;
};

}  // namespace korvo::api
