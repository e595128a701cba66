// The dark and white shading reductions over a whole flatbed line at 4800 dpi: 40 800 pixels × 3
// channels × 256 sample lines, each column reduced by the median-window statistic. Samples look
// like the device's: a level per column, a little noise and 4 outliers in 256.
#include "calibration.h"

#include "../stamped_json.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

// One line holds 40 800 × 3 = 122 400 values; each sample array holds 256 such lines, 31 334 400
// values.
constexpr uint32_t kPixels = 40800;
constexpr uint32_t kChannels = 3;
constexpr uint32_t kLines = 256;

CALI_PARAM& record()
{
    static CALI_PARAM c = [] {
        CALI_PARAM r{};
        r.colour = 1;
        r.pixels = kPixels;
        r.lines = kLines;
        r.column_statistic = cali_sortMid;
        const size_t width = size_t{kPixels} * kChannels;
        r.dark_samples.resize(width * kLines);
        r.white_samples.resize(width * kLines);
        r.dark_line.resize(width);
        r.white_line.resize(width);
        std::mt19937 random(1);
        for (size_t l = 0; l < kLines; ++l)
            for (size_t k = 0; k < width; ++k) {
                // Because 7 and 64 share no factor, each column hits the condition once per 64
                // lines, so 4 of 256 lines.
                const bool outlier = (k / kChannels + 3 * (k % kChannels) + 7 * l) % 64 == 0;
                // Noise is −10..10; white samples scale it by 40, so the largest is 48 999 + 400,
                // within 16 bits.
                const auto noise = static_cast<int>(random() % 21) - 10;
                // Dark outliers are 0 and white outliers 65535, the extremes the median statistic
                // should reject.
                r.dark_samples[l * width + k] = outlier ? 0 : static_cast<uint16_t>(800 + k % 300 + noise);
                r.white_samples[l * width + k] = outlier ? 65535 : static_cast<uint16_t>(40000 + k % 9000 + 40 * noise);
            }
        return r;
    }();
    return c;
}

void run(benchmark::State& state, void (*reduction)(CALI_PARAM*))
{
    CALI_PARAM& c = record();
    for (auto _ : state) {
        reduction(&c);
        // Makes the reduction's writes into the record count as used, so they are not optimised
        // away.
        benchmark::ClobberMemory();
    }
    // Items are every sample read per pass: 31 334 400 per iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPixels * kChannels * kLines);
    state.counters["columns"] = kPixels * kChannels;
}

void BM_DarkReduction(benchmark::State& state)
{
    run(state, cali_shadingForDarkChunky);
}

void BM_WhiteReduction(benchmark::State& state)
{
    run(state, cali_shadingForWhiteChunky);
}

} // namespace

// Each reduction runs for at least 2 seconds before its time is reported.
BENCHMARK(BM_DarkReduction)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WhiteReduction)->Unit(benchmark::kMillisecond)->MinTime(2);

int main(int argc, char** argv)
{
    const bool json = lfbench::wants_json_file(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    lfbench::run_selected(nullptr, json);
    benchmark::Shutdown();
    return 0;
}
