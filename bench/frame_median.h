// The median frame time of a kit scene under Google Benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "kit/scene.h"

namespace benchframes {

// Runs one frame per iteration of `state` through `runFrame` and returns the median, in ms, of the
// frames' build, layout and paint together (0 when nothing ran).
template <class Run>
double medianFrameMs(benchmark::State& state, const kit::Scene& scene, Run runFrame) {
    std::vector<double> total;
    for (auto _ : state) {
        runFrame();
        const kit::FrameTimes& t = scene.times();
        total.push_back(t.build + t.layout + t.paint);
    }
    std::ranges::sort(total);
    return total.empty() ? 0 : total[total.size() / 2];
}

}  // namespace benchframes
