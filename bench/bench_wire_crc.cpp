// The CRC-32 of the wire's frames: a full frame (64 KiB of payload) and a
// typical request frame (about 100 bytes). Every frame sent or received
// pays it once. `bytes_per_second` is the throughput.
#include <benchmark/benchmark.h>

#include <string>

#include "wire/Crc32.h"
#include "wire/Frame.h"

namespace {

void BM_Crc32(benchmark::State& state) {
  const std::string bytes(static_cast<size_t>(state.range(0)), '\xA5');
  for (auto _ : state) benchmark::DoNotOptimize(wire::Crc32(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(100)->Arg(wire::kHeaderSize + wire::kMaxPayload);

}  // namespace
