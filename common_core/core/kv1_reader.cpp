// The checks of a payload's eight elements, the calculation and the decoded
// record, read from a parsed value or straight from the writer's text.
#include "common_core/core/kv1_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "common_core/core/calculation_json.hpp"
#include "common_core/core/error.hpp"
#include "common_core/core/integer_readers.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"

namespace korvo::core::kv1 {
namespace {

bool is_code_char(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || text::is_ascii_digit(ch) || ch == '-' || ch == '_';
}

// "KV-" code "-" YYYY "-" number, the code of letters, digits, "_" and "-".
bool is_document_id(std::string_view id) {
  if (id.substr(0, 3) != "KV-") return false;
  std::size_t last_hyphen = id.rfind('-');
  std::string_view number = id.substr(last_hyphen + 1);
  if (!text::all_ascii_digits(number)) return false;
  // The number holds no hyphen, so the year and its separators sit right before it.
  if (last_hyphen < 3 + 1 + 5) return false;
  std::string_view year = id.substr(last_hyphen - 4, 4);
  if (!text::all_ascii_digits(year) || id[last_hyphen - 5] != '-') return false;
  std::string_view code = id.substr(3, last_hyphen - 5 - 3);
  return !code.empty() && std::all_of(code.begin(), code.end(), is_code_char);
}

// What both readers have checked before the calculation.
struct CheckedFields {
  std::string document_id;  // trimmed
  std::int64_t revision = 0;
  std::string work_date;  // YYYY-MM-DD
  std::string address;    // white space collapsed
  json::Json workers = json::Json::array();
};

// The five parameters in their order, each as the record reports it.
using Parameters = std::array<double, 5>;

// The decoded record. Members go in with their order fixed here and room
// made for all of them at once: a growing object would copy every member
// made so far (its pairs have a const key, so they cannot be moved).
json::Json decoded_record(CheckedFields fields, const WorkRecord& calculation, const Parameters& parameters,
                          std::string_view source_payload) {
  json::Json decoded = json::Json::object();
  auto& members = decoded.get_ref<json::Json::object_t&>();
  members.reserve(15);
  members.emplace_back("format", "KV1");
  members.emplace_back("document_id", std::move(fields.document_id));
  members.emplace_back("revision", fields.revision);
  members.emplace_back("work_date", std::move(fields.work_date));
  members.emplace_back("address", std::move(fields.address));
  members.emplace_back("workers", std::move(fields.workers));
  members.emplace_back("items", item_records_json(calculation));
  members.emplace_back("expenses", expense_records_json(calculation));
  members.emplace_back("work_coefficient", parameters[0]);
  members.emplace_back("transport_coefficient", parameters[1]);
  members.emplace_back("transport_price", parameters[2]);
  members.emplace_back("mechanism_rate", parameters[3]);
  members.emplace_back("vat_rate", parameters[4]);
  members.emplace_back("calculations", summary_json(calculation.summary));
  members.emplace_back("source_payload", std::string(source_payload));
  return decoded;
}

// ---- the plain text of the writer

// Thrown inside the plain reader where the text leaves the plain form or a
// check fails; the general reader then gives the answer.
struct NotPlain {};

void expect(bool condition) {
  if (!condition) throw NotPlain{};
}

// A JSON number as the general reader sees it: without a fraction or an
// exponent an integer (nlohmann's parser makes it one), else a double; each
// with the decimal that `dec` makes of it.
struct Number {
  Decimal decimal;
  bool integer = false;
  std::int64_t integer_value = 0;

  // What `is_truthy` says of it: 0, 0.0 and -0.0 are empty.
  bool truthy() const { return !decimal.is_zero(); }
};

Number integer_number(std::string_view text) {
  std::int64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  expect(result.ec == std::errc());  // beyond 64 bits: the general reader has its rule for that
  return {Decimal::from_int(value), true, value};
}

// The decimal a float written as `text` names, when that is the decimal
// `dec` makes of its double (the shortest text that reads back as the
// double): so it is when the text has no exponent, at most 20 digits after
// the point and at most 15 significant digits, since a double keeps 15
// digits of every decimal in that range and no two such decimals round to
// one double. Only values count in the calculation and the record, so
// "2.50" may stand for 2.5.
std::optional<Decimal> written_decimal(std::string_view text) {
  bool negative = text.front() == '-';
  std::uint64_t coefficient = 0;
  int significant = 0;
  int fraction = -1;  // digits after the point; -1 before it
  for (char ch : text.substr(negative ? 1 : 0)) {
    if (ch == '.') {
      fraction = 0;
      continue;
    }
    if (ch == 'e' || ch == 'E') return std::nullopt;
    if (fraction >= 0) ++fraction;
    if ((significant > 0 || ch != '0') && ++significant > 15) return std::nullopt;
    coefficient = coefficient * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  if (fraction < 0 || fraction > 20) return std::nullopt;
  return Decimal::from_parts(negative, coefficient, -fraction);
}

Number float_number(std::string_view text) {
  if (std::optional<Decimal> decimal = written_decimal(text)) return {std::move(*decimal)};
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out of range (1e999, 1e-999): the general reader has its rules for those.
  expect(result.ec == std::errc() && std::isfinite(value));
  return {decimal_from_double(value)};
}

// A cursor over the compact JSON text: no white space, strings without
// escapes or control characters, numbers within the range of a double (and
// integers within 64 bits). The text is valid UTF-8 already.
class PlainText {
 public:
  explicit PlainText(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool at_end() const { return at_ == end_; }
  std::string_view rest() const { return {at_, static_cast<std::size_t>(end_ - at_)}; }

  // Takes `ch` when it comes next.
  bool take(char ch) {
    if (at_ == end_ || *at_ != ch) return false;
    ++at_;
    return true;
  }

  void expect_char(char ch) { expect(take(ch)); }

  std::string_view string() {
    expect_char('"');
    const char* start = at_;
    while (at_ != end_ && *at_ != '"') {
      auto ch = static_cast<unsigned char>(*at_);
      expect(ch != '\\' && ch >= 0x20);
      ++at_;
    }
    expect(at_ != end_);
    std::string_view text(start, static_cast<std::size_t>(at_ - start));
    ++at_;
    return text;
  }

  // The JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  Number number() {
    const char* start = at_;
    take('-');
    expect(at_ != end_ && text::is_ascii_digit(*at_));
    if (!take('0')) skip_digits();
    bool integer = true;
    if (take('.')) {
      integer = false;
      expect(skip_digits());
    }
    if (take('e') || take('E')) {
      integer = false;
      if (!take('+')) take('-');
      expect(skip_digits());
    }
    std::string_view text(start, static_cast<std::size_t>(at_ - start));
    return integer ? integer_number(text) : float_number(text);
  }

 private:
  // Skips a run of digits; false when there was none.
  bool skip_digits() {
    const char* start = at_;
    while (at_ != end_ && text::is_ascii_digit(*at_)) ++at_;
    return at_ != start;
  }

  const char* at_;
  const char* end_;
};

// The record the calculation reads and prices, for one read, in room kept
// per thread from one payload to the next. Its vectors take a few kilobytes,
// and an allocation of that size makes glibc's malloc first merge every
// small free chunk it holds, which the decoded record's many small nodes
// then pay for in each read. Room that an unusually large record grew is
// given back when its read ends.
class KeptRecord {
 public:
  KeptRecord() : record_(kept()) {
    record_.items.clear();
    record_.expenses.clear();
  }
  ~KeptRecord() {
    if (record_.items.capacity() > kKeptEntries || record_.expenses.capacity() > kKeptEntries) {
      record_ = WorkRecord();
    }
  }
  KeptRecord(const KeptRecord&) = delete;
  KeptRecord& operator=(const KeptRecord&) = delete;

  WorkRecord& record() { return record_; }

 private:
  static constexpr std::size_t kKeptEntries = 256;

  static WorkRecord& kept() {
    thread_local WorkRecord record;
    return record;
  }

  WorkRecord& record_;
};

// A name or an address: text that is not blank, white space collapsed.
std::string filled_text(std::string_view text) {
  std::string collapsed = text::collapse_spaces(text);
  expect(!collapsed.empty());  // collapsing strips, so only a blank text is left empty
  return collapsed;
}

json::Json plain_record(std::string_view payload_text, std::string_view source_payload) {
  PlainText in(payload_text);
  CheckedFields fields;
  in.expect_char('[');
  fields.document_id = text::strip(in.string());
  expect(is_document_id(fields.document_id));
  in.expect_char(',');
  Number revision = in.number();
  expect(revision.integer && revision.integer_value >= 1);
  fields.revision = revision.integer_value;
  in.expect_char(',');
  fields.work_date = normalize_work_date(json::Json(std::string(in.string())));
  in.expect_char(',');
  fields.address = filled_text(in.string());
  in.expect_char(',');

  in.expect_char('[');
  do {
    fields.workers.push_back(filled_text(in.string()));
  } while (in.take(','));
  in.expect_char(']');
  in.expect_char(',');

  // The record as read_calculation_values reads these values.
  KeptRecord kept;
  WorkRecord& input = kept.record();
  // Every item opens a bracket: room for them all at once, since a growing
  // vector would move each item input made so far.
  std::string_view rest = in.rest();
  input.items.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '[')));
  in.expect_char('[');
  do {
    WorkItem& item = input.items.emplace_back();
    in.expect_char('[');
    item.code = text::strip(in.string());
    item.code_missing = item.code.empty();
    in.expect_char(',');
    item.quantity = in.number().decimal;
    in.expect_char(',');
    item.unit_price = in.number().decimal;
    in.expect_char(',');
    item.mechanism = in.number().truthy();
    in.expect_char(']');
  } while (in.take(','));
  in.expect_char(']');
  in.expect_char(',');

  in.expect_char('[');
  if (!in.take(']')) {
    do {
      WorkExpense& expense = input.expenses.emplace_back();
      in.expect_char('[');
      expense.description = text::strip(in.string());
      in.expect_char(',');
      expense.amount = in.number().decimal;
      in.expect_char(']');
    } while (in.take(','));
    in.expect_char(']');
  }
  in.expect_char(',');

  in.expect_char('[');
  std::array<Number, 5> numbers;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) in.expect_char(',');
    numbers[i] = in.number();
  }
  in.expect_char(']');
  in.expect_char(']');
  expect(in.at_end());

  // An empty coefficient (0) counts as 1, as read_coefficient has it.
  input.work_coefficient = numbers[0].truthy() ? numbers[0].decimal : Decimal::from_int(1);
  input.transport_coefficient = numbers[1].truthy() ? numbers[1].decimal : Decimal::from_int(1);
  input.transport_price = numbers[2].decimal;
  input.mechanism_rate = numbers[3].decimal;
  input.vat_rate = numbers[4].decimal;

  price(input);
  Parameters parameters;
  for (std::size_t i = 0; i < numbers.size(); ++i) parameters[i] = fnum(numbers[i].decimal);
  return decoded_record(std::move(fields), input, parameters, source_payload);
}

}  // namespace

std::int64_t revision_or_fail(const json::Json& value) {
  std::optional<WholeNumber> number = whole_number_of(value, {.sign = true, .underscores = true});
  std::optional<std::int64_t> revision = number ? number->to_int64() : std::nullopt;
  if (!revision) throw invalid_input("Revīzijai jābūt veselam skaitlim.");
  return *revision;
}

json::Json read_record(const json::Json& record, std::string_view source_payload) {
  if (!record.is_array() || record.size() != 8) throw invalid_input("KV1 JSON struktūrai jābūt 8 elementu masīvam.");

  CheckedFields fields;
  const json::Json& id_value = record[0];
  if (id_value.is_string()) fields.document_id = text::strip(id_value.get_ref<const std::string&>());
  if (!id_value.is_string() || !is_document_id(fields.document_id)) {
    throw invalid_input("Dokumenta ID neatbilst gaidītajam KORVO formātam.");
  }

  fields.revision = revision_or_fail(record[1]);
  if (fields.revision < 1) throw invalid_input("Revīzijai jābūt vismaz 1.");

  fields.work_date = normalize_work_date(record[2]);

  const json::Json& address_value = record[3];
  if (!address_value.is_string() || text::strip(address_value.get_ref<const std::string&>()).empty()) {
    throw invalid_input("Trūkst adreses.");
  }
  fields.address = text::collapse_spaces(address_value.get_ref<const std::string&>());

  const json::Json& worker_values = record[4];
  if (!worker_values.is_array() || worker_values.empty()) throw invalid_input("KV1 nav darbinieku saraksta.");
  for (const auto& worker : worker_values) {
    if (!worker.is_string() || text::strip(worker.get_ref<const std::string&>()).empty()) {
      throw invalid_input("Nederīgs darbinieka ieraksts.");
    }
    fields.workers.push_back(text::collapse_spaces(worker.get_ref<const std::string&>()));
  }

  const json::Json& items = record[5];
  if (!items.is_array() || items.empty()) throw invalid_input("KV1 nav darbu.");
  const json::Json& expenses = record[6];
  if (!expenses.is_array()) throw invalid_input("Citu izdevumu laukam jābūt masīvam.");
  const json::Json& params = record[7];
  if (!params.is_array() || params.size() != 5) throw invalid_input("Aprēķinu parametriem jābūt 5 elementu masīvam.");

  WorkRecord calculation =
      read_calculation_values(items, expenses, params[0], params[1], params[2], params[3], params[4]);
  price(calculation);

  // The parameters as the payload gives them, each parsed on its own: a
  // value the calculation did not need must still be a number.
  Parameters parameters;
  for (std::size_t i = 0; i < parameters.size(); ++i) parameters[i] = fnum(dec(params[i]));
  return decoded_record(std::move(fields), calculation, parameters, source_payload);
}

std::optional<json::Json> read_plain_record(std::string_view text, std::string_view source_payload) {
  try {
    return plain_record(text, source_payload);
  } catch (const NotPlain&) {
    return std::nullopt;
  } catch (const Error&) {
    // A bad date or a failing calculation: the general reader reports it.
    return std::nullopt;
  }
}

}  // namespace korvo::core::kv1
