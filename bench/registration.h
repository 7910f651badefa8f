// Registration of benchmarks with the statistic the report reads.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace scanalign {
namespace bench {

// The fastest repetition: on a shared machine interference only ever adds
// time, so the minimum is the steadiest estimate of the cost itself.
inline double fastest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// Registers function(state, arguments...) under name, with a "min"
// statistic over its repetitions.
template <typename Function, typename... Arguments>
benchmark::internal::Benchmark* add(const std::string& name, Function&& function,
                                    Arguments&&... arguments) {
    return benchmark::RegisterBenchmark(name.c_str(), std::forward<Function>(function),
                                        std::forward<Arguments>(arguments)...)
        ->ComputeStatistics("min", fastest);
}

// The main of every benchmark program: registerAll adds the program's cases,
// which then run as the command line says.
inline int runBenchmarks(int argc, char** argv, void (*registerAll)()) {
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
}  // namespace scanalign
