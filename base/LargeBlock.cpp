#include "LargeBlock.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace iso9660 {

void* NewLargeBlock(size_t bytes, size_t hugeFrom) {
  if (bytes < hugeFrom) return ::operator new(bytes, std::nothrow);
  const size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* block = aligned_alloc(kHugePage, whole);
  // Only a hint: without huge pages the block is made of ordinary ones.
  if (block != nullptr) madvise(block, whole, MADV_HUGEPAGE);
  return block;
}

void DeleteLargeBlock(void* block, size_t bytes, size_t hugeFrom) {
  if (bytes < hugeFrom) {
    ::operator delete(block);
  } else {
    free(block);
  }
}

}  // namespace iso9660
