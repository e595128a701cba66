// CRC-16 throughput over blocks of the sizes the driver checks (flash blocks to calibration files).
#include "crc16.h"

#include "../stamped_json.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_Crc16Block(benchmark::State& state)
{
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
    // The pattern wraps modulo 256, so the same input is used for every block size.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    for (auto _ : state) benchmark::DoNotOptimize(CRC16_BlockChecksum(data.data(), data.size()));
    // Bytes per iteration are counted, so the report gives a rate in bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// Block sizes are 256 bytes, 64 KiB and 1 MiB.
BENCHMARK(BM_Crc16Block)->Arg(256)->Arg(64 << 10)->Arg(1 << 20);

int main(int argc, char** argv)
{
    const bool json = lfbench::wants_json_file(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    lfbench::run_selected(nullptr, json);
    benchmark::Shutdown();
    return 0;
}
