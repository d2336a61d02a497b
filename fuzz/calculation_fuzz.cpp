// Fuzzes the document calculation with arguments taken from a JSON text:
// an object's members "items", "expenses", "work_coefficient",
// "transport_coefficient", "transport_price", "mechanism_rate" and
// "vat_rate" (absent members are null), or an array of those seven values in
// that order. calculate_document may fail only with korvo::Error or
// ArithmeticError; calculate_work must give the same summary or the same
// failure; a result has one record per entry and the eight amounts.
#include <array>
#include <string>

#include "common_core/core/calculation_json.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using korvo::fuzz::check;
using korvo::json::Json;

constexpr std::array<const char*, 7> kArguments = {
    "items", "expenses", "work_coefficient", "transport_coefficient", "transport_price", "mechanism_rate", "vat_rate"};
constexpr std::array<const char*, 8> kAmounts = {
    "service_base",     "expense_total", "mechanism_amount", "work_coefficient_amount",
    "transport_amount", "subtotal",      "vat_amount",       "total"};

// The failure text of `work`, or "" when it returns; only documented
// failures are caught.
template <class Work>
std::string failure_of(Work&& work) {
  try {
    work();
    return "";
  } catch (const korvo::core::ArithmeticError& error) {
    return std::string("ArithmeticError: ") + error.what();
  } catch (const korvo::Error& error) {
    return std::string("Error: ") + error.what();
  }
}

void check_records(const Json& records, const Json& entries, const char* what) {
  std::size_t expected = entries.is_array() ? entries.size() : 0;
  check(records.is_array() && records.size() == expected, "record count differs from the entries", what);
  for (std::size_t i = 0; i < records.size(); ++i) {
    check(records[i]["position"] == i + 1, "records out of position", what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json input;
  if (!korvo::fuzz::parse_json(korvo::fuzz::as_text(data, size), input)) return 0;
  std::array<Json, 7> args;
  if (input.is_object()) {
    for (std::size_t i = 0; i < args.size(); ++i) args[i] = input.value(kArguments[i], Json());
  } else if (input.is_array() && input.size() == args.size()) {
    for (std::size_t i = 0; i < args.size(); ++i) args[i] = input[i];
  } else {
    return 0;
  }

  korvo::core::DocumentCalculation document;
  std::string document_failure = failure_of([&] {
    document = korvo::core::calculate_document(args[0], args[1], args[2], args[3], args[4], args[5], args[6]);
  });
  Json summary;
  std::string work_failure = failure_of(
      [&] { summary = korvo::core::calculate_work(args[0], args[1], args[2], args[3], args[4], args[5], args[6]); });
  check(document_failure == work_failure, "calculate_work fails otherwise than calculate_document",
        "document: " + document_failure + "; work: " + work_failure);
  if (!document_failure.empty()) return 0;

  check(summary == document.summary, "calculate_work gives another summary", korvo::json::dump_compact(summary));
  check(document.summary.size() == kAmounts.size(), "summary lacks or adds amounts");
  for (const char* amount : kAmounts) {
    check(document.summary.contains(amount) && document.summary[amount].is_number_float(), "summary amount missing",
          amount);
  }
  check_records(document.items, args[0], "items");
  check_records(document.expenses, args[1], "expenses");
  return 0;
}
