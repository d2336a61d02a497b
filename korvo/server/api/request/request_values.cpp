// Reading request-body members as text, whole numbers and prices.
#include "korvo/server/api/request/request_values.hpp"

#include "common_core/core/error.hpp"
#include "common_core/core/integer_readers.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/text.hpp"

namespace korvo::api::values {
namespace {

// Marked noreturn because to_integer dereferences its optional right after the call that reports
// an empty one.
[[noreturn]] void fail_integer(std::string_view key) {
  throw invalid_input("Laukā \"" + std::string(key) + "\" jābūt veselam skaitlim.");
}

}  // namespace

const Json* member(const Json& body, std::string_view key) { return core::object_member(body, key); }

std::string trimmed_text(const Json& value, std::string_view key) {
  if (!value.is_string()) throw invalid_input("Laukā \"" + std::string(key) + "\" jābūt tekstam.");
  return korvo::text::strip(value.get_ref<const std::string&>());
}

// The fallback stands in for an absent member only. A member that is present but null goes to
// trimmed_text and is refused.
std::string member_text(const Json& body, std::string_view key, std::string_view fallback) {
  const Json* value = member(body, key);
  if (!value) return korvo::text::strip(fallback);
  return trimmed_text(*value, key);
}

// Text that is no whole number and a number too large for 64 bits both end as an empty optional,
// so both get the same message.
std::int64_t to_integer(const Json& value, std::string_view key) {
  std::optional<core::WholeNumber> number = core::whole_number_of(value);
  std::optional<std::int64_t> integer = number ? number->to_int64() : std::nullopt;
  if (!integer) fail_integer(key);
  return *integer;
}

std::int64_t to_integer_or_zero(const Json& value, std::string_view key) {
  // Tested first, so null gives 0 here although to_integer refuses it; "abc" is not empty and is
  // still refused.
  if (!core::is_truthy(value)) return 0;
  return to_integer(value, key);
}

}  // namespace korvo::api::values
