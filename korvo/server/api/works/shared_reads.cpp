#include "korvo/server/api/works/shared_reads.hpp"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace korvo::api {

// A render others may wait for: its state at the start, then its body or
// its failure.
struct SharedReads::InFlight {
  store::DataState state;
  bool done = false;
  http::SharedBody body;
  std::exception_ptr failure;
};

SharedReads::SharedReads(std::shared_ptr<const store::Database> db)
    : db_(std::move(db)), watch_(db_->file()), sweeper_([this] { sweep_idle(); }) {}

SharedReads::~SharedReads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  sweeper_.join();
}

void SharedReads::send(http::H& h, const std::string& key, const Render& render) const {
  http::SharedBody body = answer(key, render);
  h.send_json_text(std::move(body));
}

http::SharedBody SharedReads::rendered(const Render& render) const {
  std::shared_ptr<http::ChunkedBody> body = http::new_shared_body();
  store::with_block(*db_, [&](store::ClosingConnection& c) {
    c.begin_read();  // every part of the answer from one committed state
    render(c, *body);
  });
  body->finish();
  return body;
}

http::SharedBody SharedReads::answer(const std::string& key, const Render& render) const {
  store::DataState state = watch_.now();
  std::shared_ptr<InFlight> flight;
  std::vector<http::SharedBody> stale;  // freed after the lock is left
  {
    std::unique_lock lock(mutex_);
    // One state holds for every key: answers of another one are all stale.
    for (auto it = kept_.begin(); it != kept_.end();) {
      if (it->second.state == state) {
        ++it;
      } else {
        stale.push_back(std::move(it->second.body));
        it = kept_.erase(it);
      }
    }
    auto kept = kept_.find(key);
    if (kept != kept_.end()) {
      kept->second.last_used = std::chrono::steady_clock::now();
      return kept->second.body;
    }
    auto running = in_flight_.find(key);
    if (running != in_flight_.end() && running->second->state == state) {
      std::shared_ptr<InFlight> joined = running->second;
      changed_.wait(lock, [&] { return joined->done; });
      if (joined->failure) std::rethrow_exception(joined->failure);
      return joined->body;
    }
    flight = std::make_shared<InFlight>();
    flight->state = state;
    // A newer render of the key takes the place of an older one; the older
    // one's waiters keep it.
    in_flight_[key] = flight;
  }

  http::SharedBody body;
  std::exception_ptr failure;
  try {
    body = rendered(render);
  } catch (...) {
    failure = std::current_exception();
  }
  // Kept only when nothing changed while it was rendered: otherwise it may
  // show a state older than the one a later reader must see.
  bool still_current = false;
  if (!failure) {
    try {
      still_current = watch_.now() == state;
    } catch (...) {
      still_current = false;
    }
  }
  std::vector<http::SharedBody> evicted;  // freed after the lock is left
  {
    std::lock_guard lock(mutex_);
    flight->done = true;
    flight->body = body;
    flight->failure = failure;
    auto running = in_flight_.find(key);
    if (running != in_flight_.end() && running->second == flight) in_flight_.erase(running);
    if (still_current && body->size() <= MAX_KEPT_BYTES) {
      if (auto same = kept_.find(key); same != kept_.end()) {
        evicted.push_back(std::move(same->second.body));
        kept_.erase(same);
      }
      std::size_t bytes = body->size();
      for (const auto& entry : kept_) bytes += entry.second.body->size();
      // The least recently used make room, by number and by size.
      while (!kept_.empty() && (kept_.size() >= MAX_KEPT || bytes > MAX_KEPT_BYTES)) {
        auto oldest = std::min_element(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) {
          return a.second.last_used < b.second.last_used;
        });
        bytes -= oldest->second.body->size();
        evicted.push_back(std::move(oldest->second.body));
        kept_.erase(oldest);
      }
      kept_[key] = Kept{state, body, std::chrono::steady_clock::now()};
    }
  }
  changed_.notify_all();
  if (failure) std::rethrow_exception(failure);
  return body;
}

void SharedReads::sweep_idle() const {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    changed_.wait_for(lock, IDLE / 3);
    auto now = std::chrono::steady_clock::now();
    std::vector<http::SharedBody> dropped;  // freed outside the lock
    for (auto it = kept_.begin(); it != kept_.end();) {
      if (now - it->second.last_used >= IDLE) {
        dropped.push_back(std::move(it->second.body));
        it = kept_.erase(it);
      } else {
        ++it;
      }
    }
    lock.unlock();
    dropped.clear();
    lock.lock();
  }
}

}  // namespace korvo::api
