// The one error vocabulary of the whole system: an error that carries the
// Latvian message to show to the user and its kind. Every layer raises it
// (the number and JSON readers, the store, the file steps derive their own
// errors from it); the HTTP layer is the one place that turns kinds into
// statuses and bodies (korvo/server/http/failure_answer.hpp). Nothing else
// interprets the text.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace korvo {

enum class ErrorKind {
  invalid_input,  // the request itself is wrong: a value, a missing field, a refused change
  not_found,      // what the request names does not exist
  conflict,       // the request would break a rule of the stored data (a duplicate, a row in use)
  busy,           // the data is locked by other work; trying again later may succeed
  internal,       // the system's own files or state failed; the request is not to blame
};

// Every error names its kind; a refusal of a request's value also names the
// field it is about, as a path into the request ("address",
// "items.2.quantity" for the second item's quantity), so that a page can
// show it at its place without reading the text.
class Error : public std::runtime_error {
 public:
  Error(const std::string& message, ErrorKind kind, std::string field = {})
      : std::runtime_error(message), kind_(kind), field_(std::move(field)) {}
  ErrorKind kind() const { return kind_; }
  // The request value the error is about, or empty.
  const std::string& field() const { return field_; }
  // This error about `field`.
  Error about(std::string field) const {
    Error named(*this);
    named.field_ = std::move(field);
    return named;
  }
  // The text to show a user; what() unless a layer words it for users
  // otherwise (a constraint violation keeps the engine's text in what()).
  virtual std::string user_message() const { return what(); }

 private:
  ErrorKind kind_;
  std::string field_;
};

inline Error invalid_input(const std::string& message, std::string field = {}) {
  return Error(message, ErrorKind::invalid_input, std::move(field));
}
inline Error not_found(const std::string& message) { return Error(message, ErrorKind::not_found); }
inline Error conflict(const std::string& message) { return Error(message, ErrorKind::conflict); }
inline Error busy(const std::string& message) { return Error(message, ErrorKind::busy); }
inline Error internal_error(const std::string& message) { return Error(message, ErrorKind::internal); }

}  // namespace korvo
