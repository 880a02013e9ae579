// Large blocks of working memory, laid on huge pages where the system offers them for the
// asking: a block of a few mebibytes then costs one page fault per 2 MiB rather than one per
// 4 KiB. Internal to the file-system layer.
//
// A block is owned by the caller, who releases it with DeleteLargeBlock and the same size. A block
// that cannot be had is null; the caller decides whether that is soft or fatal.
#ifndef ISO9660_LARGEBLOCK_H_
#define ISO9660_LARGEBLOCK_H_

#include <cstddef>

namespace iso9660 {

// The size of a huge page, and of the smallest block laid on them.
const size_t kHugePage = 2 << 20;

// A block of `bytes`; from `hugeFrom` bytes on it is rounded up to whole huge pages and laid on
// them. Null when it cannot be had.
void* NewLargeBlock(size_t bytes, size_t hugeFrom = kHugePage);
// Releases a block from NewLargeBlock with the same arguments.
void DeleteLargeBlock(void* block, size_t bytes, size_t hugeFrom = kHugePage);

}  // namespace iso9660

#endif  // ISO9660_LARGEBLOCK_H_
