#include "support/AllocationCount.h"

#include <malloc.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define ISO9660_KNOWS_VALGRIND 1
#endif

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ISO9660_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ISO9660_SANITIZED 1
#endif
#endif

namespace {

std::atomic<long> allocated{0};
std::atomic<long> allocatedBytes{0};
std::atomic<long> liveBytes{0};
std::atomic<long> peakLiveBytes{0};

}  // namespace

#ifndef ISO9660_SANITIZED

namespace {

void* Allocate(std::size_t size) {
  allocated.fetch_add(1, std::memory_order_relaxed);
  allocatedBytes.fetch_add(long(size), std::memory_order_relaxed);
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) {
    const long usable = long(malloc_usable_size(block));
    const long now = liveBytes.fetch_add(usable, std::memory_order_relaxed) + usable;
    long peak = peakLiveBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakLiveBytes.compare_exchange_weak(peak, now)) {
    }
  }
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  liveBytes.fetch_sub(long(malloc_usable_size(block)), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// The non-throwing array form is CStringTest's, which hands every block on to the throwing one.
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }

// The block Counting() allocates to find out, kept rather than freed: it may come from another
// allocator, which this file's delete does not know. Visible outside, so that it is kept.
void* countingProbe = nullptr;

bool Counting() {
  // Under valgrind its own operators stand in for some of these, its allocator for the C
  // library's, and what is counted cannot be trusted: nothing is.
  static const bool counting = [] {
#ifdef ISO9660_KNOWS_VALGRIND
    if (RUNNING_ON_VALGRIND) return false;
#endif
    const long before = AllocatedBlocks();
    countingProbe = ::operator new(1);
    return AllocatedBlocks() != before;
  }();
  return counting;
}

#else

bool Counting() { return false; }

#endif

long AllocatedBlocks() { return allocated.load(std::memory_order_relaxed); }
long LiveBytes() { return liveBytes.load(std::memory_order_relaxed); }
long PeakLiveBytes() { return peakLiveBytes.load(std::memory_order_relaxed); }
void ResetPeakLiveBytes() { peakLiveBytes.store(LiveBytes(), std::memory_order_relaxed); }
long AllocatedBytes() { return allocatedBytes.load(std::memory_order_relaxed); }
