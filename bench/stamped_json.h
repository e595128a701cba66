// Google Benchmark's JSON file output (--benchmark_out=FILE), each run stamped with the machine's
// one-minute load average when its case began and when it was reported (counters load_start and
// load_end), so that a table made from the file can set the load beside every figure. The console
// output is the display reporter's as before.
#pragma once

#include "load_average.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace lfbench {

class LoadStampedJSON : public benchmark::JSONReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        const double now = load_average();
        std::vector<Run> stamped = runs;
        for (Run& r : stamped) {
            r.counters["load_start"] = since_;
            r.counters["load_end"] = now;
        }
        since_ = now;
        JSONReporter::ReportRuns(stamped);
    }

private:
    // A case begins when the one before it has been reported.
    double since_ = load_average();
};

// Whether the command line asks for a JSON file; read before benchmark::Initialize takes the flags.
inline bool wants_json_file(int argc, char** argv)
{
    bool out = false, json = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--benchmark_out=")) out = arg.size() > std::strlen("--benchmark_out=");
        if (arg.starts_with("--benchmark_out_format=")) json = arg == "--benchmark_out_format=json";
    }
    return out && json;
}

// Runs the selected benchmarks: `display` on the console (the default one when null) and, when
// `json_file` (wants_json_file), the stamped runs into the file.
inline void run_selected(benchmark::BenchmarkReporter* display, bool json_file)
{
    if (json_file) {
        LoadStampedJSON file;
        benchmark::RunSpecifiedBenchmarks(display, &file);
    } else {
        benchmark::RunSpecifiedBenchmarks(display);
    }
}

} // namespace lfbench
