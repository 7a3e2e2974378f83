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

// Build, layout and paint times of the frames a benchmark ran, reported as the median of each.
class frameParts {
public:
    void add(const kit::FrameTimes& t) {
        parts_[0].push_back(t.build);
        parts_[1].push_back(t.layout);
        parts_[2].push_back(t.paint);
    }
    void report(benchmark::State& state) {
        const char* names[] = {"build_ms_median", "layout_ms_median", "paint_ms_median"};
        for (int k = 0; k < 3; ++k) {
            if (parts_[k].empty()) continue;
            std::ranges::sort(parts_[k]);
            state.counters[names[k]] = parts_[k][parts_[k].size() / 2];
        }
    }

private:
    std::vector<double> parts_[3];
};

}  // namespace benchframes
