/*
 * Routes the global operator new and delete through malloc and free and, while a flag is set,
 * keeps running totals in process-wide atomics. Constructing a HeapPeak zeroes the totals and then
 * sets the flag; destroying it clears the flag. The object holds no state itself, so constructing
 * a second one resets the first one's figures.
 */
#include "heap_peak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace tessary::bench {
namespace {

std::atomic<bool> counting{false};
std::atomic<long long> held{0};
std::atomic<long long> peak{0};
std::atomic<long long> blocks{0};

void* allocate(std::size_t size) {
  // malloc(0) may return null, which operator new would take for a failure, so an empty request
  // asks for one byte.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr && counting.load(std::memory_order_relaxed)) {
    blocks.fetch_add(1, std::memory_order_relaxed);
    // fetch_add returns the old total, so the block is added again: 100 held plus 24 usable gives
    // 124. The usable size is counted because release can get it from the pointer alone.
    const long long now = held.fetch_add(static_cast<long long>(malloc_usable_size(block)),
                                         std::memory_order_relaxed) +
                          static_cast<long long>(malloc_usable_size(block));
    long long seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once now is stored or another thread's peak
    // is at least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }
  return block;
}

void release(void* block) {
  // The size must be read before free ends the block's life.
  if (block != nullptr && counting.load(std::memory_order_relaxed))
    held.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

HeapPeak::HeapPeak() {
  held = 0;
  peak = 0;
  blocks = 0;
  counting = true;
}

HeapPeak::~HeapPeak() {
  counting = false;
}

double HeapPeak::bytes() const {
  return static_cast<double>(peak.load());
}

double HeapPeak::heldBytes() const {
  return static_cast<double>(held.load());
}

double HeapPeak::allocations() const {
  return static_cast<double>(blocks.load());
}

}  // namespace tessary::bench

// Blocks freed while counting but made before it count as negative; the peak is taken over
// the stretch, so they only make it conservative by what the stretch itself released.
void* operator new(std::size_t size) {
  if (void* block = tessary::bench::allocate(size))
    return block;
  // The nothrow forms return the null instead.
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return tessary::bench::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return tessary::bench::allocate(size);
}
void operator delete(void* block) noexcept {
  tessary::bench::release(block);
}
void operator delete[](void* block) noexcept {
  tessary::bench::release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  tessary::bench::release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  tessary::bench::release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  tessary::bench::release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  tessary::bench::release(block);
}
