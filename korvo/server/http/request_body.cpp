// Body plans and spool files.
#include "korvo/server/http/request_body.hpp"

#include <system_error>

namespace korvo::http {

// An empty path means that nothing is owned: the state after default construction, release() or a
// move. Removal errors are dropped, since a destructor must not throw.
SpoolFile::~SpoolFile() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

SpoolFile& SpoolFile::operator=(SpoolFile&& other) noexcept {
  if (this != &other) {
    // The file held so far moves into a temporary, whose destructor removes it when this block
    // ends. Without it, overwriting path_ would leave the old file on disk with no owner.
    SpoolFile dropped(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

std::optional<core::WholeNumber> content_length_number(const std::optional<std::string>& content_length) {
  if (!content_length) return core::WholeNumber{};
  std::string_view value(*content_length);
  auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  if (value.empty()) return core::WholeNumber{};
  return core::read_whole_number(value);
}

std::optional<std::uint64_t> announced_length(const std::optional<std::string>& content_length) {
  // A whole number may carry a sign; only a negative one is refused.
  std::optional<core::WholeNumber> number = content_length_number(content_length);
  if (!number || (number->negative && number->magnitude != 0)) return std::nullopt;
  return number->magnitude;  // saturated beyond 64 bits, and so too large a body
}

BodyPlan json_body_plan(const RequestHead& head) {
  if (head.method != "POST" && head.method != "PUT") return {};
  std::optional<std::uint64_t> length = announced_length(head.content_length);
  // The default plan has kind none, so no body byte is planned. A length of 1048576 is still read;
  // 1048577 is not.
  if (!length || *length == 0 || *length > MAX_JSON_BODY) return {};
  // The cast loses nothing, because the length is at most MAX_JSON_BODY here.
  return BodyPlan{BodyPlan::Kind::in_memory, static_cast<std::size_t>(*length), {}, {}};
}

}  // namespace korvo::http
