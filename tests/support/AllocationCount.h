// Counts the blocks the test program allocates through operator new, in every form but the
// over-aligned ones, so that a test can pin how many blocks a piece of work costs. The test
// program replaces the global allocation operators for that (AllocationCount.cpp); they allocate
// as the standard ones do. Blocks grown with realloc (the list blocks of HList) are not counted.
//
// In a sanitizer build the sanitizer keeps its own operators, and under valgrind valgrind does:
// nothing is counted, and Counting() says so.
#ifndef ISO9660_TESTS_SUPPORT_ALLOCATIONCOUNT_H_
#define ISO9660_TESTS_SUPPORT_ALLOCATIONCOUNT_H_

// Whether the replaced operators are in this build.
bool Counting();

// Blocks allocated since the program started, and the bytes they were asked for.
long AllocatedBlocks();
long AllocatedBytes();

// The bytes of the blocks from operator new that are not deleted yet, as the C library sized them
// (malloc_usable_size), and the most there were since the last ResetPeakLiveBytes(): what a piece
// of work holds at its height, of the blocks it takes from operator new.
long LiveBytes();
long PeakLiveBytes();
void ResetPeakLiveBytes();

#endif  // ISO9660_TESTS_SUPPORT_ALLOCATIONCOUNT_H_
