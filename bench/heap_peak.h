// The heap's high-water mark over a stretch of code, for the memory counters of the
// benchmarks: this binary's operator new and delete count the bytes they hand out while a
// HeapPeak is alive.
//
//   HeapPeak peak;
//   auto tweets = readTweets(bytes, context);
//   state.counters["peakHeapBytes"] = peak.bytes();
//
// One HeapPeak at a time, on the thread that runs the code measured.
#pragma once

#include <cstddef>

namespace tessary::bench {

class HeapPeak {
 public:
  HeapPeak();
  ~HeapPeak();
  HeapPeak(const HeapPeak&) = delete;
  HeapPeak& operator=(const HeapPeak&) = delete;

  // The most bytes held at once since construction, beyond what was held before it.
  double bytes() const;
  // The bytes held now beyond what was held at construction.
  double heldBytes() const;
  // The blocks handed out since construction (every operator new, whatever its size).
  double allocations() const;
};

}  // namespace tessary::bench
