// The KV1 payload writer and reader.
#include "common_core/core/kv1.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include "common_core/core/base64.hpp"
#include "common_core/core/error.hpp"
#include "common_core/core/kv1_reader.hpp"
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

constexpr std::array<bool, 256> kBase64UrlChars = [] {
  std::array<bool, 256> table{};
  for (unsigned char ch : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")) {
    table[ch] = true;
  }
  return table;
}();

bool is_base64url_char(char ch) { return kBase64UrlChars[static_cast<unsigned char>(ch)]; }

// Room kept per thread from one payload to the next. A buffer that an
// unusually large payload has grown beyond it is given back once that
// payload is done, so that it does not stay resident.
constexpr std::size_t kKeptRoom = std::size_t{64} * 1024;

// The inflater's first room; the text of a work record is a few kilobytes.
constexpr std::size_t kStartRoom = std::size_t{16} * 1024;

void give_back_large_room(std::string& buffer) {
  if (buffer.capacity() > kKeptRoom) std::string().swap(buffer);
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

  // The compressed bytes, valid until the next call.
  std::string_view compress(std::string_view bytes) {
    deflateReset(&stream_);
    out_.resize(deflateBound(&stream_, static_cast<uLong>(bytes.size())));
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
    stream_.avail_out = static_cast<uInt>(out_.size());
    int status = deflate(&stream_, Z_FINISH);
    if (status != Z_STREAM_END) throw std::runtime_error("zlib deflate failed");
    return {out_.data(), stream_.total_out};
  }

  void end_of_payload() { give_back_large_room(out_); }

 private:
  z_stream stream_{};
  std::string out_;  // kept, so that its room is made once per thread
};

// The inflating counterpart of Deflater.
class Inflater {
 public:
  Inflater() {
    if (inflateInit2(&stream_, 15) != Z_OK) throw std::runtime_error("zlib inflateInit2 failed");
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates one zlib stream; bytes after its end are ignored. The text
  // stays valid until the next call.
  std::string_view decompress(std::string_view bytes) {
    inflateReset(&stream_);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    // Straight into the kept room, which only grows (doubling) when a text
    // needs more; its size is the room, `produced` what the text has taken.
    if (out_.size() < kStartRoom) out_.resize(kStartRoom);
    std::size_t produced = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (produced == out_.size()) out_.resize(out_.size() * 2);
      stream_.next_out = reinterpret_cast<Bytef*>(out_.data() + produced);
      stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(out_.size() - produced, UINT_MAX));
      status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR) {
        std::string message = stream_.msg ? stream_.msg : (status == Z_NEED_DICT ? "need dictionary" : "invalid data");
        throw LayerError("zlib: " + message);
      }
      produced = static_cast<std::size_t>(reinterpret_cast<char*>(stream_.next_out) - out_.data());
      if (status == Z_BUF_ERROR || (status == Z_OK && stream_.avail_in == 0 && stream_.avail_out != 0)) {
        throw LayerError("zlib: incomplete or truncated stream");
      }
    }
    return {out_.data(), produced};
  }

  // Room for the compressed bytes of a payload, kept like the text's.
  std::string& packed() { return packed_; }

  void end_of_payload() {
    give_back_large_room(out_);
    give_back_large_room(packed_);
  }

 private:
  z_stream stream_{};
  std::string out_;  // kept, so that its room is made once per thread
  std::string packed_;
};

Deflater& deflater() {
  thread_local Deflater value;
  return value;
}

Inflater& inflater() {
  thread_local Inflater value;
  return value;
}

std::string& record_buffer() {
  thread_local std::string value;
  return value;
}

// The compact JSON text of the array of `elements`, written element by
// element so that the record is not copied into one array first; valid
// until the next payload is written on this thread.
std::string_view record_text(std::initializer_list<const json::Json*> elements) {
  std::string& text = record_buffer();
  text.assign(1, '[');
  bool first = true;
  for (const json::Json* element : elements) {
    if (!first) text += ',';
    first = false;
    json::dump_to(text, *element, json::Style::compact);
  }
  text += ']';
  return text;
}

// Base64URL, zlib and UTF-8, from the outside in: the JSON text, valid
// until the next payload is read on this thread.
std::string_view unpack(std::string_view data, Inflater& stream) {
  std::string& compressed = stream.packed();
  if (!base64url_decode_to(compressed, data)) throw LayerError("Base64URL: invalid length");
  std::string_view utf8 = stream.decompress(compressed);
  if (!text::is_valid_utf8(utf8)) throw LayerError("UTF-8: invalid byte sequence");
  return utf8;
}

// The JSON layer.
json::Json parse_record(std::string_view utf8) {
  // The JSON reader would skip a byte order mark; here only white space may
  // stand around the value.
  if (utf8.starts_with("\xEF\xBB\xBF")) throw LayerError("JSON: unexpected byte order mark");
  try {
    return json::parse(utf8);
  } catch (const json::ParseError& error) {
    throw LayerError(std::string("JSON: ") + error.what());
  }
}

[[noreturn]] void fail_layer(const LayerError& error) {
  throw invalid_input(std::string("KV1 dekodēšana neizdevās: ") + error.what());
}

}  // namespace

std::string encode_kv1(const json::Json& document_id, const json::Json& revision, const json::Json& work_date,
                       const json::Json& address, const json::Json& workers, const json::Json& items,
                       const json::Json& expenses, const json::Json& params) {
  json::Json date = normalize_work_date(work_date);
  json::Json revision_value = kv1::revision_or_fail(revision);
  std::string_view text =
      record_text({&document_id, &revision_value, &date, &address, &workers, &items, &expenses, &params});
  std::string_view compressed = deflater().compress(text);
  std::string payload(kPrefix);
  base64url_append(payload, compressed);
  deflater().end_of_payload();
  give_back_large_room(record_buffer());
  return payload;
}

namespace {

// A stored machinery flag as 1 or 0: a number that is not zero, or a text
// that is not empty, is set.
int mechanism_flag(const StoredValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number != 0 ? 1 : 0;
  if (const auto* number = std::get_if<double>(&value)) return *number != 0.0 ? 1 : 0;
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
  if (const auto* text = std::get_if<std::string>(&value)) return text->empty() ? 0 : 1;
  return 0;
}

}  // namespace

std::string encode_kv1(const WorkRecord& record) {
  json::Json workers = json::Json::array();
  for (const StoredValue& name : record.workers) workers.push_back(stored_value_json(name));
  json::Json items = json::Json::array();
  for (const WorkItem& item : record.items) {
    items.push_back(
        json::Json::array({stored_value_json(item.stored_code), stored_value_json(item.stored_quantity),
                           stored_value_json(item.stored_unit_price), mechanism_flag(item.stored_mechanism)}));
  }
  json::Json expenses = json::Json::array();
  for (const WorkExpense& expense : record.expenses) {
    expenses.push_back(
        json::Json::array({stored_value_json(expense.stored_description), stored_value_json(expense.stored_amount)}));
  }
  json::Json params = json::Json::array();
  for (const StoredValue* value :
       {&record.stored_work_coefficient, &record.stored_transport_coefficient, &record.stored_transport_price,
        &record.stored_mechanism_rate, &record.stored_vat_rate}) {
    params.push_back(stored_value_json(*value));
  }
  return encode_kv1(stored_value_json(record.document_id), stored_value_json(record.revision),
                    stored_value_json(record.work_date), stored_value_json(record.address), workers, items, expenses,
                    params);
}

json::Json decode_kv1(const json::Json& payload) {
  if (!payload.is_string()) throw invalid_input("Skenējums nav teksts.");
  std::string_view text = text::strip_view(payload.get_ref<const std::string&>());
  if (!text.starts_with(kPrefix)) {
    throw invalid_input("Nav atpazīts KORVO KV1 formāts. Skenējumam jāsākas ar \"KV1:\".");
  }
  std::string_view data = text::strip_view(text.substr(kPrefix.size()));
  if (data.empty()) throw invalid_input("KV1 payload ir tukšs.");
  if (!std::all_of(data.begin(), data.end(), is_base64url_char)) {
    throw invalid_input("KV1 Base64URL daļā ir neatļautas rakstzīmes.");
  }

  // The inflated text stays in the stream's buffer until the record is made.
  Inflater& stream = inflater();
  struct GiveBackRoom {
    Inflater& stream;
    ~GiveBackRoom() { stream.end_of_payload(); }
  } give_back_room{stream};
  std::string_view utf8;
  try {
    utf8 = unpack(data, stream);
  } catch (const LayerError& error) {
    fail_layer(error);
  }
  // The writer's own text is read without a JSON tree in between; anything
  // else, and every failure, takes the general way.
  if (std::optional<json::Json> decoded = kv1::read_plain_record(utf8, text)) return std::move(*decoded);
  json::Json record;
  try {
    record = parse_record(utf8);
  } catch (const LayerError& error) {
    fail_layer(error);
  }
  return kv1::read_record(record, text);
}

}  // namespace korvo::core
