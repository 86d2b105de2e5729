// Goods lines: parsing an upload line into a record, and printing a record
// as a price-list line. One line per iteration; items/s is lines per second
// on one core.
#include <benchmark/benchmark.h>

#include <string>

#include "error/Error.h"
#include "records/PLU.h"

namespace {

// A typical upload line: a Polish name in code page 852, a 13-digit barcode.
const std::string kLine =
    "\"1234\",\"Mas\x88o extra 200g\",\"5901234123457\",\"12,99\",\"\",\"\",\"1\",\"0\",\"12\",\"2\",\"0\",\"\"";

void BM_ParsePLULine(benchmark::State& state) {
  varkel::TError blad("/nonexistent/ERROR.PSN", varkel::TError::WithoutDescriptions{});
  varkel::TPLU plu(nullptr, varkel::WaitTime(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(plu.PLURozloz(0, kLine));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLine.size()));
}
BENCHMARK(BM_ParsePLULine);

void BM_PrintPLULine(benchmark::State& state) {
  varkel::TError blad("/nonexistent/ERROR.PSN", varkel::TError::WithoutDescriptions{});
  varkel::TPLU plu(nullptr, varkel::WaitTime(0));
  plu.PLURozloz(0, kLine);
  plu.Ilosc = "125,000";
  plu.wartosc = "1623,75";
  for (auto _ : state) benchmark::DoNotOptimize(plu.PLU2Text(false));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintPLULine);

}  // namespace
