// Timing of our work beside a reference doing the same job, shared by the benchmarks that print a
// ratio against a target.
#pragma once
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <malloc.h>
#include <cstdio>
#include <vector>

namespace bench {

// Freeing a result hands its memory back to the system (glibc trims the heap's top), and the next
// call takes it back page by page: a cost of the loop, not of the work, that lands on whichever
// side's allocations happen to sit at the top. The heap is kept for the whole program, both sides
// and the Google Benchmark runs alike.
inline const bool kHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    return true;
}();

// Mean microseconds of one call of f over `runs` calls. Each call's result is released after the
// clock stops, on both sides alike, so neither side pays (or skips) the freeing and the allocator's
// trimming that follows it.
template <typename F>
double microsPerCall(F &f, int runs)
{
    std::chrono::steady_clock::duration total{};
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto result = f();
        benchmark::DoNotOptimize(result);
        total += std::chrono::steady_clock::now() - start;
    }
    return std::chrono::duration<double, std::micro>(total).count() / runs;
}

struct SideBySide {
    double reference = 0; // median microseconds per call
    double ours = 0;
    double ratio = 0; // median of the rounds' ratios
    int rounds = 0;
};

// Rounds of both sides, interleaved (and taking turns at going first) so a busy machine slows
// both alike; the medians of the rounds.
template <typename Reference, typename Ours>
SideBySide sideBySide(Reference reference, Ours ours, int rounds = 31, int runs = 20)
{
    microsPerCall(reference, runs); // warm both up
    microsPerCall(ours, runs);
    std::vector<double> refs, oursTimes, ratios;
    for (int i = 0; i < rounds; ++i) {
        double r, o;
        if (i % 2 == 0) {
            r = microsPerCall(reference, runs);
            o = microsPerCall(ours, runs);
        } else {
            o = microsPerCall(ours, runs);
            r = microsPerCall(reference, runs);
        }
        refs.push_back(r);
        oursTimes.push_back(o);
        ratios.push_back(o / r);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {median(refs), median(oursTimes), median(ratios), rounds};
}

// "what: reference X us, ours Y us, ratio R (target at most T): within target / OVER TARGET".
inline bool printSideBySide(const char *what, const char *referenceName, const char *oursName,
                            const SideBySide &s, double target)
{
    const bool within = s.ratio <= target;
    std::printf("%s\n  %s: %.1f us\n  %s: %.1f us\n  ratio: %.2f (median of %d interleaved rounds; target at most "
                "%.2f): %s\n",
                what, referenceName, s.reference, oursName, s.ours, s.ratio, s.rounds, target,
                within ? "within target" : "OVER TARGET");
    return within;
}

} // namespace bench
