// A request's body as the server takes it in before any route runs: what to
// read (the plan, decided from the head), and what has arrived by the time
// the request goes to a worker. The server's I/O thread reads every body, so
// a client that stalls in its body holds a socket, never a worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common_core/core/integer_readers.hpp"
#include "korvo/server/http/request_head.hpp"

namespace korvo::http {

// The largest JSON request body of an ordinary route that is read at all: a
// work record of thousands of lines fits, and its parsed form (a tree that
// costs ten to thirty times the text) stays within tens of megabytes. The
// import reads its own, larger body by its own rules.
inline constexpr std::size_t MAX_JSON_BODY = std::size_t{1024} * 1024;

// In-memory bodies above LARGE_BODY are read by at most LARGE_BODIES_AT_ONCE
// requests at a time, each keeping its turn until its worker is done; the
// others wait for their turn before a byte is read, so many large requests
// at once cost the memory of a few.
inline constexpr std::size_t LARGE_BODY = std::size_t{64} * 1024;
inline constexpr std::ptrdiff_t LARGE_BODIES_AT_ONCE = 2;

// How much of a body to read, and where to.
struct BodyPlan {
  enum class Kind {
    none,       // nothing is read: the route refuses or ignores the body
    in_memory,  // `length` bytes are read into memory
    spooled,    // `length` bytes are written to a new file in `spool_folder`
  };
  Kind kind = Kind::none;
  std::size_t length = 0;
  std::filesystem::path spool_folder;
  // The spool file's name: this prefix and six random characters (the
  // planner's names, which its own start-up sweep knows).
  std::string spool_name_prefix;
};

// Decides a request's body plan from its head, on the server's I/O thread:
// must be quick and must not block.
using BodyPlanner = std::function<BodyPlan(const RequestHead&)>;
// The same for a server, which also knows the port it serves on.
using RequestPlanner = std::function<BodyPlan(const RequestHead&, std::uint16_t server_port)>;

// How a planned body ended.
enum class BodyArrival {
  complete,    // every planned byte is there
  incomplete,  // the client closed its side before the last byte
  timed_out,   // the request's time ran out before the last byte
  not_stored,  // the spool file could not be written (see `error`)
};

// A spooled body's file, readable by the owner alone. It is removed when its
// owner is destroyed, unless taken.
class SpoolFile {
 public:
  SpoolFile() = default;
  explicit SpoolFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~SpoolFile();
  SpoolFile(SpoolFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  SpoolFile& operator=(SpoolFile&& other) noexcept;
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool empty() const { return path_.empty(); }
  // The path, which the caller now owns (and must remove).
  std::filesystem::path release() { return std::exchange(path_, {}); }

 private:
  std::filesystem::path path_;
};

// What the server received of a body: the bytes of an in-memory body are
// the head's `body_start`; a spooled body is in `file`.
struct ReceivedBody {
  BodyPlan::Kind kind = BodyPlan::Kind::none;
  BodyArrival arrival = BodyArrival::complete;
  SpoolFile file;
  int error = 0;  // not_stored: the errno of the failed write
};

// The plan of a JSON body: `in_memory` for a POST or PUT whose
// Content-Length is a whole number from 1 to MAX_JSON_BODY; `none` otherwise
// (no body, or one that json_body refuses without reading).
BodyPlan json_body_plan(const RequestHead& head);

// A Content-Length value as a whole number: 0 when absent or blank;
// otherwise a decimal whole number, blanks around and a sign allowed;
// nullopt for anything else.
std::optional<core::WholeNumber> content_length_number(const std::optional<std::string>& content_length);

// The body length a Content-Length value announces: as above (-0 is 0), and
// nullopt for a negative number too. A number beyond 64 bits saturates.
std::optional<std::uint64_t> announced_length(const std::optional<std::string>& content_length);

}  // namespace korvo::http
