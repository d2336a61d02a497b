// The failure table, and the one place where a caught exception becomes a
// kind and a message.
#include "korvo/server/http/failure_answer.hpp"

namespace korvo::http {
namespace {

struct Failure {
  ErrorKind kind;
  std::string message;
  std::string field;
};

// Rethrows the stored exception to learn its type. The handlers are tried from top to bottom, so
// korvo's own Error, the one that carries a kind and a field, is listed before the general case.
Failure failure_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    return {error.kind(), error.user_message(), error.field()};
  } catch (const std::exception& error) {
    return {ErrorKind::internal, error.what(), {}};
  } catch (...) {
    return {ErrorKind::internal, "Nezināma kļūda.", {}};
  }
}

}  // namespace

FailureAnswer failure_answer(std::string_view method, ErrorKind kind, FailureRule rule) {
  // Stands before the look at the method, so under this rule a GET gets a 400 with its message too
  // and no error page.
  if (rule == FailureRule::all_400) return {400, false};
  if (method == "GET") {
    if (kind == ErrorKind::not_found) return {404, false};
    if (kind == ErrorKind::invalid_input && rule == FailureRule::refuses_query) return {400, false};
    return {500, true};
  }
  switch (kind) {
    case ErrorKind::not_found:
      // A POST answers a missing record with 400, while PUT and DELETE answer 404.
      return {method == "POST" ? 400 : 404, false};
    case ErrorKind::conflict:
      return {409, false};
    default:
      return {400, false};
  }
}

void answer_failure(H& h, const std::exception_ptr& failure, FailureRule rule) {
  Failure found = failure_of(failure);
  FailureAnswer answer = failure_answer(h.method(), found.kind, rule);
  // The error page takes only the status, so the message of a failed read does not reach the
  // client here.
  if (answer.error_page) {
    h.send_error_page(answer.status);
  } else if (rule == FailureRule::names_field && !found.field.empty()) {
    h.send_error(answer.status, found.message, found.field);
  } else {
    h.send_error(answer.status, found.message);
  }
}

}  // namespace korvo::http
