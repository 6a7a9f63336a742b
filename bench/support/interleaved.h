#pragma once

// A baseline and a measured side timed in the same run: rounds alternate
// which side goes first, each round times a slice of calls of both, and the
// median of the per-round ratios is the result.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace tarnwick::bench {

// A side of a comparison: runs a number of calls, one call one unit of
// work, and answers the seconds they took.
using Slice = std::function<double(long calls)>;

// Calls timed as one loop, for steps too short to time one by one.
inline Slice loopOf(std::function<void()> step) {
  return [step = std::move(step)](long calls) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i)
      step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
}

// Calls that each answer the seconds they count, so a side can leave set-up
// and tear-down out of its timing.
inline Slice sumOf(std::function<double()> step) {
  return [step = std::move(step)](long calls) {
    double seconds = 0;
    for (long i = 0; i < calls; ++i)
      seconds += step();
    return seconds;
  };
}

struct Interleaving {
  int rounds = 11;
  // Each side of a round runs for about this long.
  double sliceSeconds = 0.1;
  // Prints one round: its index, then the seconds per call of the baseline
  // and of the measured side.
  std::function<void(int, double, double)> printRound;
};

// How many calls make one slice, after a few calls that warm up what a
// first call sets up once.
inline long callsPerSlice(const Slice &side, double sliceSeconds) {
  side(3);
  long calls = 1;
  for (;;) {
    const double seconds = side(calls);
    if (seconds >= sliceSeconds / 4)
      return std::max(1L, long(calls * sliceSeconds / seconds));
    calls *= 2;
  }
}

inline double medianRatio(const Interleaving &how, const Slice &baseline, const Slice &measured) {
  const long baseCalls = callsPerSlice(baseline, how.sliceSeconds);
  const long measuredCalls = callsPerSlice(measured, how.sliceSeconds);
  const auto perCall = [](const Slice &side, long calls) { return side(calls) / double(calls); };
  std::vector<double> ratios;
  for (int round = 0; round < how.rounds; ++round) {
    double base, meas;
    if (round % 2 == 0) {
      base = perCall(baseline, baseCalls);
      meas = perCall(measured, measuredCalls);
    } else {
      meas = perCall(measured, measuredCalls);
      base = perCall(baseline, baseCalls);
    }
    ratios.push_back(meas / base);
    if (how.printRound)
      how.printRound(round, base, meas);
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

} // namespace tarnwick::bench
