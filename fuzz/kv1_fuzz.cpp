// Fuzzes the KV1 reader and writer. The first byte picks what the rest is:
//   0: a scanned text, read as it is;
//   1: the JSON text inside a payload (wrapped here in zlib and Base64URL),
//      so that the element checks and the calculation see arbitrary records;
//   2: a JSON array of the eight record elements, written by encode_kv1 and
//      read back.
// A payload the reader accepts must read again to the same record; a written
// payload must unpack (zlib's own inflate, our Base64URL) to the elements
// that went in, with the date normalised and the revision an integer.
#include <zlib.h>

#include <optional>
#include <string>

#include "common_core/core/base64.hpp"
#include "common_core/core/kv1.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using korvo::fuzz::check;
using korvo::fuzz::succeeds;
using korvo::json::Json;

std::string zlib_compress(std::string_view bytes) {
  std::string out(compressBound(static_cast<uLong>(bytes.size())), '\0');
  uLongf length = static_cast<uLongf>(out.size());
  compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uLong>(bytes.size()), 9);
  out.resize(length);
  return out;
}

// The JSON text inside a payload written by encode_kv1, unpacked without the reader.
std::string unpack(const std::string& payload) {
  check(payload.rfind("KV1:", 0) == 0, "written payload lacks the KV1: prefix", payload);
  std::optional<std::string> compressed = korvo::core::base64url_decode(std::string_view(payload).substr(4));
  check(compressed.has_value(), "written payload is no Base64URL", payload);
  z_stream stream{};
  inflateInit(&stream);
  stream.next_in = reinterpret_cast<Bytef*>(compressed->data());
  stream.avail_in = static_cast<uInt>(compressed->size());
  std::string text;
  char buffer[4096];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    text.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  check(status == Z_STREAM_END && stream.avail_in == 0, "written payload is no whole zlib stream", payload);
  return text;
}

void check_decoded(const Json& decoded, const std::string& payload) {
  for (const char* key :
       {"format", "document_id", "revision", "work_date", "address", "workers", "items", "expenses", "work_coefficient",
        "transport_coefficient", "transport_price", "mechanism_rate", "vat_rate", "calculations", "source_payload"}) {
    check(decoded.contains(key), "decoded record lacks a member", key);
  }
  check(decoded["source_payload"] == korvo::text::strip(payload), "source payload is not the stripped scan");
  check(decoded["revision"].is_number_integer() && decoded["revision"].get<std::int64_t>() >= 1,
        "decoded revision is below 1");
  std::string date = decoded["work_date"].get<std::string>();
  check(korvo::core::normalize_work_date(Json(date)) == date, "decoded work date is not normalised", date);
  check(decoded["calculations"].size() == 8, "decoded calculations lack an amount");
  Json again;
  check(succeeds([&] { again = korvo::core::decode_kv1(Json(payload)); }),
        "an accepted payload is refused the 2nd time");
  check(again == decoded, "an accepted payload reads differently the 2nd time");
}

void read_scan(const std::string& payload) {
  Json decoded;
  if (succeeds([&] { decoded = korvo::core::decode_kv1(Json(payload)); })) check_decoded(decoded, payload);
}

void write_and_read(std::string_view text) {
  Json elements;
  if (!korvo::fuzz::parse_json(text, elements) || !elements.is_array() || elements.size() != 8) return;
  std::string payload;
  if (!succeeds([&] {
        payload = korvo::core::encode_kv1(elements[0], elements[1], elements[2], elements[3], elements[4], elements[5],
                                          elements[6], elements[7]);
      })) {
    return;
  }
  Json written = korvo::json::parse(unpack(payload));
  check(written.is_array() && written.size() == 8, "written record is no array of eight", payload);
  check(written[1].is_number_integer(), "written revision is no integer", korvo::json::dump_compact(written));
  check(written[2] == korvo::core::normalize_work_date(elements[2]), "written date is not the normalised date");
  for (std::size_t i : {0, 3, 4, 5, 6, 7}) {
    check(written[i] == elements[i], "a written element differs from the given one",
          korvo::json::dump_compact(written));
  }
  read_scan(payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest = korvo::fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      read_scan(std::string(rest));
      break;
    case 1:
      read_scan("KV1:" + korvo::core::base64url_encode(zlib_compress(rest)));
      break;
    case 2:
      write_and_read(rest);
      break;
  }
  return 0;
}
