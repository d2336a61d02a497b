// Speed of the calculation core on a realistic work record (20 items,
// 5 expenses): the calculation, a KV1 write + read, and zlib alone on the
// same compact JSON text, whose counters give the compression ratio.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>

#include "common_core/core/calculation_json.hpp"
#include "common_core/core/kv1.hpp"

namespace {

using korvo::json::Json;

struct Record {
  Json items = Json::array();
  Json expenses = Json::array();
  Json params = Json::array({1.2, 1, 15, 6, 21});
  Json workers = Json::array({"Jānis Bērziņš", "Anna Kalniņa"});
};

const Record& record() {
  static const Record value = [] {
    Record r;
    for (int i = 1; i <= 20; ++i) {
      r.items.push_back(Json::array({"EL." + std::to_string(i), 1.5 * i, 12.34 + i, i % 3 == 0 ? 1 : 0}));
    }
    for (int i = 1; i <= 5; ++i) r.expenses.push_back(Json::array({"Materiāli " + std::to_string(i), 10.005 * i}));
    return r;
  }();
  return value;
}

std::string encode(const Record& r) {
  return korvo::core::encode_kv1("KV-7F3A2C-2024-00012", 3, "2024-03-05", "Rīga, Brīvības iela 1", r.workers, r.items,
                                 r.expenses, r.params);
}

void BM_CalculateWork(benchmark::State& state) {
  const Record& r = record();
  for (auto _ : state) {
    Json summary = korvo::core::calculate_work(r.items, r.expenses, r.params[0], r.params[1], r.params[2], r.params[3],
                                               r.params[4]);
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(BM_CalculateWork);

void BM_Kv1EncodeDecode(benchmark::State& state) {
  const Record& r = record();
  std::string payload;
  for (auto _ : state) {
    payload = encode(r);
    Json decoded = korvo::core::decode_kv1(payload);
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["payload_chars"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_Kv1EncodeDecode);

void BM_ZlibCompressOnly(benchmark::State& state) {
  const Record& r = record();
  std::string text = korvo::json::dump_compact(Json::array(
      {"KV-7F3A2C-2024-00012", 3, "2024-03-05", "Rīga, Brīvības iela 1", r.workers, r.items, r.expenses, r.params}));
  std::string out(compressBound(static_cast<uLong>(text.size())), '\0');
  uLongf length = 0;
  for (auto _ : state) {
    length = static_cast<uLongf>(out.size());
    compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), 9);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["json_bytes"] = static_cast<double>(text.size());
  state.counters["zlib_bytes"] = static_cast<double>(length);
  state.counters["ratio"] = static_cast<double>(text.size()) / static_cast<double>(length);
}
BENCHMARK(BM_ZlibCompressOnly);

}  // namespace
