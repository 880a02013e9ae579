// The one fatal check of the system, and the allocator through which the standard containers keep
// it. A check that fails prints "<file>:<line>: null pointer exception!" (the source file's own
// name, without its directory) on standard output and ends the process with exit status 1 through
// exit(), so output already buffered is flushed. It guards the allocations a caller cannot do
// without (string characters, list and array blocks, the volume's bookkeeping), and the string's
// checked index.
#ifndef ISO9660_FATAL_H_
#define ISO9660_FATAL_H_

#include <cstddef>
#include <new>
#include <vector>

namespace System {

[[noreturn]] void FatalCheckFailed(const char* file, int line);

// Each use reports its own line, so a failure message points at the check that failed.
#define SYSTEM_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : System::FatalCheckFailed(__FILE__, __LINE__))

// Allocates like the standard allocator, but ends the process through the fatal check when memory
// runs out, rather than throwing (which, without exceptions, would end it with no message).
template <typename T>
struct FatalAllocator {
  typedef T value_type;
  FatalAllocator() = default;
  template <typename U>
  FatalAllocator(const FatalAllocator<U>&) {}

  T* allocate(size_t n) {
    void* block = ::operator new(n * sizeof(T), std::nothrow);
    SYSTEM_CHECK(block != nullptr);
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) { ::operator delete(block); }
};

template <typename T, typename U>
bool operator==(const FatalAllocator<T>&, const FatalAllocator<U>&) {
  return true;
}
template <typename T, typename U>
bool operator!=(const FatalAllocator<T>&, const FatalAllocator<U>&) {
  return false;
}

// A std::vector that keeps the fatal check.
template <typename T>
using Vector = std::vector<T, FatalAllocator<T>>;

}  // namespace System

#endif  // ISO9660_FATAL_H_
