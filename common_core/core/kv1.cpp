// The KV1 payload writer and reader.
#include "common_core/core/kv1.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>

#include "common_core/core/base64.hpp"
#include "common_core/core/calculation_json.hpp"
#include "common_core/core/error.hpp"
#include "common_core/core/integer_readers.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"

namespace korvo::core {
namespace {

constexpr std::string_view kPrefix = "KV1:";

// A failure of the decoding layers (Base64URL, zlib, UTF-8, JSON).
class LayerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool is_base64url_char(char ch) {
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
  return !code.empty() && std::all_of(code.begin(), code.end(), is_base64url_char);
}

// The revision as an integer: integers as they are, true 1, false 0, floats
// cut toward zero, texts of an integer with underscores between its digits.
std::int64_t revision_or_fail(const json::Json& value) {
  std::optional<WholeNumber> number = whole_number_of(value, {.sign = true, .underscores = true});
  std::optional<std::int64_t> revision = number ? number->to_int64() : std::nullopt;
  if (!revision) throw Error("Revīzijai jābūt veselam skaitlim.");
  return *revision;
}

// One zlib stream per thread, set up once and reset for each use: setting up
// a stream allocates a few hundred kilobytes, which costs more than
// compressing a payload. A reset stream writes the same bytes as a new one.
class Deflater {
 public:
  Deflater() {
    if (deflateInit2(&stream_, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("zlib deflateInit2 failed");
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::string compress(std::string_view bytes) {
    deflateReset(&stream_);
    std::string out(deflateBound(&stream_, static_cast<uLong>(bytes.size())), '\0');
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&stream_, Z_FINISH);
    if (status != Z_STREAM_END) throw std::runtime_error("zlib deflate failed");
    out.resize(stream_.total_out);
    return out;
  }

 private:
  z_stream stream_{};
};

// The inflating counterpart of Deflater.
class Inflater {
 public:
  Inflater() {
    if (inflateInit2(&stream_, 15) != Z_OK) throw LayerError("zlib inflateInit2 failed");
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates one zlib stream; bytes after its end are ignored.
  std::string decompress(std::string_view bytes) {
    inflateReset(&stream_);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char buffer[16384];
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      stream_.next_out = reinterpret_cast<Bytef*>(buffer);
      stream_.avail_out = sizeof buffer;
      status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR) {
        std::string message = stream_.msg ? stream_.msg : (status == Z_NEED_DICT ? "need dictionary" : "invalid data");
        throw LayerError("zlib: " + message);
      }
      out.append(buffer, sizeof buffer - stream_.avail_out);
      if (status == Z_BUF_ERROR || (status == Z_OK && stream_.avail_in == 0 && stream_.avail_out != 0)) {
        throw LayerError("zlib: incomplete or truncated stream");
      }
    }
    return out;
  }

 private:
  z_stream stream_{};
};

std::string compress(std::string_view bytes) {
  thread_local Deflater deflater;
  return deflater.compress(bytes);
}

std::string decompress(std::string_view bytes) {
  thread_local Inflater inflater;
  return inflater.decompress(bytes);
}

// The compact JSON text of the array of `elements`, written element by
// element so that the record is not copied into one array first.
std::string record_text(std::initializer_list<const json::Json*> elements) {
  std::string text = "[";
  bool first = true;
  for (const json::Json* element : elements) {
    if (!first) text += ',';
    first = false;
    text += json::dump_compact(*element);
  }
  text += ']';
  return text;
}

// Base64URL, zlib, UTF-8 and JSON, from the outside in.
json::Json decode_layers(std::string_view data) {
  std::optional<std::string> compressed = base64url_decode(data);
  if (!compressed) throw LayerError("Base64URL: invalid length");
  std::string utf8 = decompress(*compressed);
  if (!text::is_valid_utf8(utf8)) throw LayerError("UTF-8: invalid byte sequence");
  // The JSON reader would skip a byte order mark; here only white space may
  // stand around the value.
  if (utf8.rfind("\xEF\xBB\xBF", 0) == 0) throw LayerError("JSON: unexpected byte order mark");
  try {
    return json::parse(utf8);
  } catch (const json::ParseError& error) {
    throw LayerError(std::string("JSON: ") + error.what());
  }
}

}  // namespace

std::string encode_kv1(const json::Json& document_id, const json::Json& revision, const json::Json& work_date,
                       const json::Json& address, const json::Json& workers, const json::Json& items,
                       const json::Json& expenses, const json::Json& params) {
  json::Json date = normalize_work_date(work_date);
  json::Json revision_value = revision_or_fail(revision);
  std::string text =
      record_text({&document_id, &revision_value, &date, &address, &workers, &items, &expenses, &params});
  return std::string(kPrefix) + base64url_encode(compress(text));
}

json::Json decode_kv1(const json::Json& payload) {
  if (!payload.is_string()) throw Error("Skenējums nav teksts.");
  std::string text = text::strip(payload.get_ref<const std::string&>());
  if (text.compare(0, kPrefix.size(), kPrefix) != 0) {
    throw Error("Nav atpazīts KORVO KV1 formāts. Skenējumam jāsākas ar \"KV1:\".");
  }
  std::string data = text::strip(std::string_view(text).substr(kPrefix.size()));
  if (data.empty()) throw Error("KV1 payload ir tukšs.");
  if (!std::all_of(data.begin(), data.end(), is_base64url_char)) {
    throw Error("KV1 Base64URL daļā ir neatļautas rakstzīmes.");
  }

  json::Json record;
  try {
    record = decode_layers(data);
  } catch (const LayerError& error) {
    throw Error(std::string("KV1 dekodēšana neizdevās: ") + error.what());
  }
  if (!record.is_array() || record.size() != 8) throw Error("KV1 JSON struktūrai jābūt 8 elementu masīvam.");

  const json::Json& id_value = record[0];
  std::string document_id = id_value.is_string() ? text::strip(id_value.get_ref<const std::string&>()) : "";
  if (!id_value.is_string() || !is_document_id(document_id)) {
    throw Error("Dokumenta ID neatbilst gaidītajam KORVO formātam.");
  }

  std::int64_t revision = revision_or_fail(record[1]);
  if (revision < 1) throw Error("Revīzijai jābūt vismaz 1.");

  std::string work_date = normalize_work_date(record[2]);

  const json::Json& address_value = record[3];
  if (!address_value.is_string() || text::strip(address_value.get_ref<const std::string&>()).empty()) {
    throw Error("Trūkst adreses.");
  }

  const json::Json& worker_values = record[4];
  if (!worker_values.is_array() || worker_values.empty()) throw Error("KV1 nav darbinieku saraksta.");
  json::Json workers = json::Json::array();
  for (const auto& worker : worker_values) {
    if (!worker.is_string() || text::strip(worker.get_ref<const std::string&>()).empty()) {
      throw Error("Nederīgs darbinieka ieraksts.");
    }
    workers.push_back(text::collapse_spaces(worker.get_ref<const std::string&>()));
  }

  const json::Json& items = record[5];
  if (!items.is_array() || items.empty()) throw Error("KV1 nav darbu.");
  const json::Json& expenses = record[6];
  if (!expenses.is_array()) throw Error("Citu izdevumu laukam jābūt masīvam.");
  const json::Json& params = record[7];
  if (!params.is_array() || params.size() != 5) throw Error("Aprēķinu parametriem jābūt 5 elementu masīvam.");

  CalculatedDocument calculation =
      calculate_document(read_document_input(items, expenses, params[0], params[1], params[2], params[3], params[4]));

  // The parameters as the payload gives them, each parsed on its own: a
  // value the calculation did not need must still be a number.
  double work_coefficient = fnum(dec(params[0]));
  double transport_coefficient = fnum(dec(params[1]));
  double transport_price = fnum(dec(params[2]));
  double mechanism_rate = fnum(dec(params[3]));
  double vat_rate = fnum(dec(params[4]));

  json::Json decoded = json::Json::object();
  decoded["format"] = "KV1";
  decoded["document_id"] = document_id;
  decoded["revision"] = revision;
  decoded["work_date"] = work_date;
  decoded["address"] = text::collapse_spaces(address_value.get_ref<const std::string&>());
  decoded["workers"] = std::move(workers);
  decoded["items"] = item_records_json(calculation.items);
  decoded["expenses"] = expense_records_json(calculation.expenses);
  decoded["work_coefficient"] = work_coefficient;
  decoded["transport_coefficient"] = transport_coefficient;
  decoded["transport_price"] = transport_price;
  decoded["mechanism_rate"] = mechanism_rate;
  decoded["vat_rate"] = vat_rate;
  decoded["calculations"] = summary_json(calculation.summary);
  decoded["source_payload"] = text;
  return decoded;
}

}  // namespace korvo::core
