// Speed of a KV1 write + read against its floor: zlib alone deflating the
// same compact JSON text at level 9 and inflating it back, on two streams set
// up once and reset for each use, so that the floor holds no stream set-up
// and no allocation. Records of 5 and 20 items; after the runs the program
// prints, for each size, the KV1 time over the zlib time (each side by its
// median repetition) next to the goal of at most 2.0x. Run:
// build-release/bench/kv1_bench (any Google Benchmark flag may follow, e.g.
// --benchmark_repetitions=20).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common_core/core/kv1.hpp"

namespace {

using korvo::json::Json;

constexpr double kGoalRatio = 2.0;
const std::vector<int> kItemCounts = {5, 20};

// The eight elements of a work record as the QR route hands them to the
// writer: stored values, so floats for every amount and the flag as 1 or 0.
// Prices are whole cents, as typed and stored (8.38, never a sum of floats
// such as 7.25 + 1.13 = 8.379999999999999).
struct Record {
  Json document_id = "KV-7F3A2C-2024-00012";
  Json revision = 3;
  Json work_date = "2024-03-05";
  Json address = "Rīga, Brīvības iela 118 k-2, dz. 14";
  Json workers = Json::array({"Jānis Bērziņš", "Anna Kalniņa", "Pēteris Ozoliņš"});
  Json items = Json::array();
  Json expenses = Json::array();
  Json params = Json::array({1.2, 1.0, 15.0, 6.0, 21.0});
};

Record record_of(int item_count) {
  static const char* const kCodes[] = {"EL.1.2", "SA.14", "AP.3", "EL.7.10", "KR.2"};
  Record r;
  for (int i = 1; i <= item_count; ++i) {
    std::string code = std::string(kCodes[i % 5]) + "." + std::to_string(i);
    r.items.push_back(Json::array({code, 0.5 * i, (725 + 113 * i) / 100.0, i % 4 == 0 ? 1 : 0}));
  }
  r.expenses.push_back(Json::array({"Materiāli (kabelis, kārbas)", 48.37}));
  r.expenses.push_back(Json::array({"Stāvvieta", 6.0}));
  r.expenses.push_back(Json::array({"Degviela", 21.5}));
  return r;
}

// The compact JSON text the payload of `r` carries.
std::string payload_text(const Record& r) {
  return korvo::json::dump_compact(
      Json::array({r.document_id, r.revision, r.work_date, r.address, r.workers, r.items, r.expenses, r.params}));
}

void BM_Kv1EncodeDecode(benchmark::State& state) {
  const Record r = record_of(static_cast<int>(state.range(0)));
  std::string payload;
  for (auto _ : state) {
    payload = korvo::core::encode_kv1(r.document_id, r.revision, r.work_date, r.address, r.workers, r.items, r.expenses,
                                      r.params);
    Json decoded = korvo::core::decode_kv1(payload);
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["payload_chars"] = static_cast<double>(payload.size());
}

// Level-9 deflate and inflate of one text, the streams kept between uses.
class ZlibRoundTrip {
 public:
  explicit ZlibRoundTrip(std::string text) : text_(std::move(text)), inflated_(text_.size(), '\0') {
    if (deflateInit2(&deflater_, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK || inflateInit(&inflater_) != Z_OK) {
      throw std::runtime_error("zlib set-up failed");
    }
    compressed_.resize(deflateBound(&deflater_, static_cast<uLong>(text_.size())));
  }
  ~ZlibRoundTrip() {
    deflateEnd(&deflater_);
    inflateEnd(&inflater_);
  }
  ZlibRoundTrip(const ZlibRoundTrip&) = delete;
  ZlibRoundTrip& operator=(const ZlibRoundTrip&) = delete;

  // Deflates the text and inflates it back; returns the compressed size.
  std::size_t run() {
    deflateReset(&deflater_);
    deflater_.next_in = reinterpret_cast<Bytef*>(text_.data());
    deflater_.avail_in = static_cast<uInt>(text_.size());
    deflater_.next_out = reinterpret_cast<Bytef*>(compressed_.data());
    deflater_.avail_out = static_cast<uInt>(compressed_.size());
    if (deflate(&deflater_, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
    std::size_t compressed_size = deflater_.total_out;

    inflateReset(&inflater_);
    inflater_.next_in = reinterpret_cast<Bytef*>(compressed_.data());
    inflater_.avail_in = static_cast<uInt>(compressed_size);
    inflater_.next_out = reinterpret_cast<Bytef*>(inflated_.data());
    inflater_.avail_out = static_cast<uInt>(inflated_.size());
    if (inflate(&inflater_, Z_FINISH) != Z_STREAM_END || inflater_.total_out != text_.size()) {
      throw std::runtime_error("inflate failed");
    }
    return compressed_size;
  }

  const std::string& inflated() const { return inflated_; }

 private:
  std::string text_;
  std::string compressed_;
  std::string inflated_;
  z_stream deflater_{};
  z_stream inflater_{};
};

void BM_ZlibDeflateInflate(benchmark::State& state) {
  std::string text = payload_text(record_of(static_cast<int>(state.range(0))));
  ZlibRoundTrip zlib(text);
  std::size_t compressed_size = 0;
  for (auto _ : state) {
    compressed_size = zlib.run();
    benchmark::DoNotOptimize(zlib.inflated().data());
  }
  if (zlib.inflated() != text) state.SkipWithError("inflate gave another text");
  state.counters["json_bytes"] = static_cast<double>(text.size());
  state.counters["zlib_bytes"] = static_cast<double>(compressed_size);
}

void register_benchmarks() {
  for (int count : kItemCounts) {
    benchmark::RegisterBenchmark("BM_Kv1EncodeDecode", BM_Kv1EncodeDecode)->Arg(count);
    benchmark::RegisterBenchmark("BM_ZlibDeflateInflate", BM_ZlibDeflateInflate)->Arg(count);
  }
}

// The console report, keeping the CPU time per iteration of every
// repetition by benchmark and argument (aggregates left out).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      times_[{run.run_name.function_name, run.run_name.args}].push_back(run.cpu_accumulated_time * 1e9 /
                                                                        static_cast<double>(run.iterations));
    }
  }

  // Nanoseconds per iteration of the median repetition, or a negative value
  // when it did not run. A repetition that a busy moment of the machine
  // slowed (the first one often is) moves a mean; it does not move the median.
  double nanoseconds(const std::string& name, int count) const {
    auto found = times_.find({name, std::to_string(count)});
    if (found == times_.end() || found->second.empty()) return -1;
    std::vector<double> times = found->second;
    std::sort(times.begin(), times.end());
    std::size_t middle = times.size() / 2;
    return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
  }

 private:
  std::map<std::pair<std::string, std::string>, std::vector<double>> times_;
};

void print_ratios(const RatioReporter& reporter) {
  std::printf("\nKV1 encode + decode over zlib deflate + inflate (goal: at most %.1fx)\n", kGoalRatio);
  for (int count : kItemCounts) {
    double kv1 = reporter.nanoseconds("BM_Kv1EncodeDecode", count);
    double zlib = reporter.nanoseconds("BM_ZlibDeflateInflate", count);
    if (kv1 < 0 || zlib < 0) continue;  // filtered out
    double ratio = kv1 / zlib;
    std::printf("  %2d items: %8.0f ns / %8.0f ns = %.2fx  %s\n", count, kv1, zlib, ratio,
                ratio <= kGoalRatio ? "within the goal" : "OVER THE GOAL");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Interleaved repetitions by default, so that a shared machine's noise
  // falls on both sides of each ratio; flags given on the command line come
  // later and win.
  std::vector<char*> args = {argv[0]};
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repetitions = "--benchmark_repetitions=8";
  std::string min_time = "--benchmark_min_time=0.1";
  for (std::string* flag : {&interleave, &repetitions, &min_time}) args.push_back(flag->data());
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  register_benchmarks();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_ratios(reporter);
  return 0;
}
