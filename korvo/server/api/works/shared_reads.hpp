// Listing answers shared by the readers of one unchanged state of the data.
//
// The listings (GET /api/works, GET /api/bootstrap) are the largest answers
// and every page load asks for one. Readers that ask for the same target
// while the data stays as it is get the same rendered text: one render,
// then only the writing of its bytes. A render in progress is joined by
// those who ask for the same target meanwhile, as long as nothing was
// committed since it began (so a reader always sees at least every change
// answered before it asked). A finished answer is kept for later readers
// while no commit, import, restore or other program's change has come
// between (store::ChangeWatch), within MAX_KEPT answers and MAX_KEPT_BYTES;
// one unused for IDLE is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "korvo/server/api/works/work_json.hpp"
#include "korvo/server/http/chunked_body.hpp"
#include "korvo/server/http/handler.hpp"
#include "korvo/server/store/change_watch.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::api {

// A text written into an answer's chunks.
class ChunkedSink : public TextSink {
 public:
  explicit ChunkedSink(http::ChunkedBody& body) : body_(body) {}
  std::string& tail() override { return body_.tail(); }
  void settle() override { body_.settle(); }

 private:
  http::ChunkedBody& body_;
};

class SharedReads {
 public:
  // Writes an answer's JSON text from one read transaction of `c`.
  using Render = std::function<void(store::ClosingConnection& c, http::ChunkedBody& out)>;

  explicit SharedReads(std::shared_ptr<const store::Database> db);
  SharedReads(const SharedReads&) = delete;
  SharedReads& operator=(const SharedReads&) = delete;
  ~SharedReads();

  // Answers `h` with the text `render` writes for `key` (the request's
  // target), shared as described above. Safe from any thread. Throws what
  // the render or the store throws; nothing is kept then.
  void send(http::H& h, const std::string& key, const Render& render) const;

  const store::Database& db() const { return *db_; }

  static constexpr std::chrono::seconds IDLE{30};
  // Answers kept at most: the listing with its search texts and the
  // bootstrap; and the bytes they may hold together (the two largest
  // answers of 50,000 records fit; a larger answer is shared while it is
  // being sent, never kept).
  static constexpr std::size_t MAX_KEPT = 8;
  static constexpr std::size_t MAX_KEPT_BYTES = std::size_t{256} * 1024 * 1024;

 private:
  struct Kept {
    store::DataState state;
    http::SharedBody body;
    std::chrono::steady_clock::time_point last_used;
  };
  struct InFlight;

  http::SharedBody answer(const std::string& key, const Render& render) const;
  http::SharedBody rendered(const Render& render) const;
  void sweep_idle() const;

  // What is shared changes under a const SharedReads: the routes hold it
  // as they hold the database, and its sharing is invisible to them.
  std::shared_ptr<const store::Database> db_;
  mutable store::ChangeWatch watch_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::map<std::string, Kept> kept_;
  mutable std::map<std::string, std::shared_ptr<InFlight>> in_flight_;
  bool stopping_ = false;
  std::thread sweeper_;
};

}  // namespace korvo::api
