// A value read from a request by one of the reading rules, or the failure to
// raise when it is used. Requests are read whole when they arrive, but each
// failure must surface only at its own step: the calculation reports its
// failures item by item in its own order, and the rules of what is stored
// apply only once the calculation has passed. A Reading keeps the failure
// until then.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common_core/core/error.hpp"

namespace korvo::core {

template <class T>
class Reading {
 public:
  Reading(T value) : state_(std::move(value)) {}  // NOLINT: a value reads as itself
  static Reading failed(Error error) { return Reading(std::move(error)); }

  // Reads `make()`, keeping a korvo::Error it throws for later.
  template <class Make>
  static Reading of(Make&& make) {
    try {
      return Reading(make());
    } catch (const Error& error) {
      return failed(error);
    }
  }

  // The same, the kept failure being about `field`.
  template <class Make>
  static Reading of(Make&& make, const std::string& field) {
    try {
      return Reading(make());
    } catch (const Error& error) {
      return failed(error.about(field));
    }
  }

  bool ok() const { return std::holds_alternative<T>(state_); }
  // The value; throws the kept failure.
  const T& get() const {
    if (const Error* error = std::get_if<Error>(&state_)) throw *error;
    return std::get<T>(state_);
  }

 private:
  explicit Reading(Error error) : state_(std::move(error)) {}
  std::variant<T, Error> state_;
};

}  // namespace korvo::core
