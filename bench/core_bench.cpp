// Speed of the calculation on a realistic work record (20 items, 5
// expenses). KV1 payloads have a benchmark of their own (kv1_bench.cpp),
// against zlib on the same text.
#include <benchmark/benchmark.h>

#include <string>

#include "common_core/core/calculation_json.hpp"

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

void BM_CalculateWork(benchmark::State& state) {
  const Record& r = record();
  for (auto _ : state) {
    Json summary = korvo::core::calculate_work(r.items, r.expenses, r.params[0], r.params[1], r.params[2], r.params[3],
                                               r.params[4]);
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(BM_CalculateWork);

}  // namespace
