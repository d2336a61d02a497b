// How a failed request is answered: the one table from the kind of the error
// (common_core/core/error.hpp) and the request's method to an answer.
//
// | kind          | GET            | POST | PUT, DELETE |
// |---------------|----------------|------|-------------|
// | invalid_input | error page 500 | 400  | 400         |
// | not_found     | 404            | 400  | 404         |
// | conflict      | error page 500 | 409  | 409         |
// | busy          | error page 500 | 400  | 400         |
// | internal      | error page 500 | 400  | 400         |
//
// A read has no refusals of its own: what fails in it failed in the stored
// data or the system, so the request ends with the error page. A GET route
// that checks its query parameters (rule refuses_query) answers an invalid
// one with 400. A route whose rule is all_400 answers every failure with 400.
// Every answer but the error page is the error response {"error": message}
// with the error's user message (Latvian), and under the rule names_field
// the error's "field" when it has one. Anything thrown that is not a
// korvo::Error (a file-system or library failure) counts as internal with
// its own description.
#pragma once

#include <exception>
#include <string_view>

#include "common_core/core/error.hpp"
#include "korvo/server/http/handler.hpp"

namespace korvo::http {

enum class FailureRule {
  by_method,      // the table above
  refuses_query,  // as by_method, and a GET answers invalid input with 400
  all_400,        // every failure 400 with its message
  // As by_method, and a refusal that names the request value it is about
  // answers it too: {"error": message, "field": "address"} (routes of our
  // own, whose answers no client of the contract reads).
  names_field,
};

struct FailureAnswer {
  int status;
  bool error_page;  // the server's HTML error page instead of the error response
};

FailureAnswer failure_answer(std::string_view method, ErrorKind kind, FailureRule rule);

// Answers `failure` (an exception caught while serving `h`) by the table.
void answer_failure(H& h, const std::exception_ptr& failure, FailureRule rule = FailureRule::by_method);

}  // namespace korvo::http
