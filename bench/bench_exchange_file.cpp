// Loading and saving a 1,000,000-line goods exchange file the way the
// register object frames it: read whole, byte-order-mark check, split at
// CR LF / CR / LF, then written back line by line with CR LF through a
// temporary file and a rename. The file lives in $TMPDIR (default /tmp).
// The counter peak_rss_per_file_byte is the peak resident memory of one
// load+save, run in a child process of its own, over the file's size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/TextFile.h"

namespace {

constexpr int kLines = 1'000'000;

std::string ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// Writes the input file line by line, so that the benchmark's own memory
// stays small; returns its size.
uintmax_t MakeInput(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < kLines; ++i) {
    out << '"' << (i % 65535 + 1) << "\",\"Towar nr " << i << " \x88\xA5ka\",\"590" << (1000000000 + i) << "\",\""
        << (i % 1000) << ",99\",\"\",\"\",\"1\",\"0\",\"" << (i % 100) << "\",\"" << (i % 7) << "\",\"0\",\"\"\r\n";
  }
  out.close();
  return std::filesystem::file_size(path);
}

void LoadAndSave(const std::string& in, const std::string& out) {
  const std::vector<std::string> lines = varkel::SplitLines(varkel::DecodeToAnsi(varkel::ReadWholeFile(in)));
  varkel::WriteLinesAtomically(out, lines);
}

// Peak resident memory of one load+save in a forked child, in bytes.
long PeakRssOfOneRun(const std::string& in, const std::string& out) {
  const pid_t pid = fork();
  if (pid == 0) {
    LoadAndSave(in, out);
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || status != 0) return -1;
  return usage.ru_maxrss * 1024L;
}

void BM_LoadSaveMillionLines(benchmark::State& state) {
  const std::string in = ScratchDir() + "/varkel-bench-in-" + std::to_string(getpid()) + ".txt";
  const std::string out = ScratchDir() + "/varkel-bench-out-" + std::to_string(getpid()) + ".txt";
  const uintmax_t size = MakeInput(in);
  // Measured before the timed runs, whose freed memory the parent may keep.
  const long peak = PeakRssOfOneRun(in, out);
  for (auto _ : state) LoadAndSave(in, out);
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  state.counters["lines_per_s"] = benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_per_file_byte"] = static_cast<double>(peak) / static_cast<double>(size);
  std::remove(in.c_str());
  std::remove(out.c_str());
}
BENCHMARK(BM_LoadSaveMillionLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
