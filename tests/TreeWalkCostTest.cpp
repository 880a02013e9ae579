// What a whole-tree walk (ls -R, extract) costs, pinned without a clock: a directory entered costs
// what its own listing costs, however deep it lies, in every name mode. A walk that looked each
// directory up from the root again, to list it and to release it, would pay for every directory
// above it as well; the blocks a walk allocates show it.
#include <string>
#include <vector>

#include "Commands.h"
#include "ISO9660.h"
#include "TreeWalk.h"
#include "gtest/gtest.h"
#include "support/AllocationCount.h"
#include "support/ImageBuilder.h"
#include "support/NamedVolume.h"
#include "support/RunTool.h"
#include "support/SuspEntries.h"

namespace {

typedef ImageBuilder::Dir Dir;

// A Joliet identifier of ASCII text: UCS-2, big-endian.
std::string Ucs2(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    bytes += '\0';
    bytes += c;
  }
  return bytes;
}

// A chain of `depth` directories below the root, one in another, each with one file, in the
// primary, Rock Ridge and Joliet records alike; each directory's name is `length` letters long,
// and the deepest holds `files` files more.
Image Chain(int depth, size_t length = 1, int files = 0) {
  ImageBuilder b;
  MarkRockRidge(&b);
  Dir primary = b.Root();
  Dir joliet = b.JolietRoot();
  for (int i = 0; i < depth; ++i) {
    primary = b.AddDirectory(primary, std::string(length, 'D'))
                  .WithSystemUse(susp::NM(0, std::string(length, 'd')));
    b.AddFile(primary, "F.;1", "f").WithSystemUse(susp::NM(0, "f"));
    joliet = b.AddDirectory(joliet, Ucs2(std::string(length, 'd')));
    b.AddFile(joliet, Ucs2("f;1"), "f");
  }
  for (int i = 0; i < files; ++i) {
    const std::string name = "G" + std::to_string(1000 + i);
    b.AddFile(primary, name + ".;1", "g").WithSystemUse(susp::NM(0, name));
    b.AddFile(joliet, Ucs2(name + ";1"), "g");
  }
  return b.Build();
}

// `directories` directories below the root, each of `files` files with long names, in the Rock
// Ridge and Joliet records alike.
Image Wide(int directories, int files) {
  ImageBuilder b;
  MarkRockRidge(&b);
  for (int d = 0; d < directories; ++d) {
    const std::string name = "d" + std::to_string(1000 + d);
    const Dir primary =
        b.AddDirectory(b.Root(), "D" + std::to_string(1000 + d)).WithSystemUse(susp::NM(0, name));
    const Dir joliet = b.AddDirectory(b.JolietRoot(), Ucs2(name));
    for (int f = 0; f < files; ++f) {
      const std::string file = std::to_string(1000 + f) + std::string(60, 'x');
      b.AddFile(primary, "F" + std::to_string(1000 + f) + ".;1", "")
          .WithSystemUse(susp::NM(0, file + std::string(140, 'r')));
      b.AddFile(joliet, Ucs2(file + ";1"), "");
    }
  }
  return b.Build();
}

class TreeWalkCostTest : public NamedVolume, public testing::WithParamInterface<ISO9660NameSource> {
 protected:
  // Walks the whole tree as ls -R does; the directories entered, and the blocks allocated.
  long Walk(int* entered) {
    std::vector<int> next;
    next.reserve(1024);
    TreeWalk walk(iso_.get(), false);
    const long before = AllocatedBlocks();
    bool failed = false;
    EXPECT_TRUE(walk.Start(TarnAPI::CString("."), &failed));
    EXPECT_FALSE(failed);
    *entered = walk.Done() ? 0 : 1;
    next.push_back(0);
    while (!walk.Done()) {
      const int index = next.back()++;
      WalkFrame& frame = walk.Top();
      if (index >= frame.entries.get_Length()) {
        walk.Leave();
        next.pop_back();
        continue;
      }
      if (frame.kinds[size_t(index)] != kEntryTaken) continue;
      if (!walk.IsDirectory(frame.entries[index])) continue;
      EXPECT_EQ(TreeWalk::kEntered, walk.Descend(index));
      EXPECT_FALSE(walk.Top().failed);
      next.push_back(0);
      ++*entered;
    }
    return AllocatedBlocks() - before;
  }
};

TEST_P(TreeWalkCostTest, ADirectoryCostsTheSameAtAnyDepth) {
  if (!Counting()) GTEST_SKIP() << "allocations are not counted in this build";
  const int shallow = 40;
  const int deep = 320;
  ASSERT_TRUE(Mount(Chain(shallow), GetParam()));
  int entered = 0;
  const long shallowBlocks = Walk(&entered);
  ASSERT_EQ(shallow + 1, entered);
  ASSERT_TRUE(Mount(Chain(deep), GetParam()));
  const long deepBlocks = Walk(&entered);
  ASSERT_EQ(deep + 1, entered);
  // Each further directory costs the blocks of one directory of the shallow walk (its listing,
  // its path, its frame); a lookup from the root would add blocks for the pieces of a path that
  // grows with the depth.
  const double perShallow = double(shallowBlocks) / (shallow + 1);
  const double perFurther = double(deepBlocks - shallowBlocks) / (deep - shallow);
  EXPECT_LT(perFurther, perShallow + 1.0)
      << shallowBlocks << " blocks for " << shallow << " levels, " << deepBlocks << " for " << deep;
}

TEST_P(TreeWalkCostTest, ADeepWalkHoldsOnePathNotOneForEachLevel) {
  if (!Counting()) GTEST_SKIP() << "allocations are not counted in this build";
  // Names of 100 letters: a path for every level the walk is in would take the square of the
  // depth, some 130 KB at the end of 50 levels and 8 MB at the end of 400, from an image of 2 MB.
  const int shallow = 50;
  const int deep = 400;
  long peaks[2] = {0, 0};
  const int depths[2] = {shallow, deep};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Mount(Chain(depths[i], 100), GetParam()));
    ResetPeakLiveBytes();
    const long before = LiveBytes();
    int entered = 0;
    Walk(&entered);
    ASSERT_EQ(depths[i] + 1, entered);
    peaks[i] = PeakLiveBytes() - before;
  }
  // Each further level holds what a level of the shallow walk holds: its frame, its listing and
  // the letters it adds to the one path.
  const double perShallow = double(peaks[0]) / shallow;
  const double perFurther = double(peaks[1] - peaks[0]) / (deep - shallow);
  EXPECT_LT(perFurther, 1.5 * perShallow) << peaks[0] << " bytes at the end of " << shallow
                                          << " levels, " << peaks[1] << " of " << deep;
}

TEST_P(TreeWalkCostTest, ExtractingAFileCostsTheSameAtAnyDepth) {
  if (!Counting()) GTEST_SKIP() << "allocations are not counted in this build";
  // The bytes that extract allocates for 200 files more in the deepest directory of a chain, 1
  // and 200 levels deep, with names of 100 letters: a file 200 levels down has a path of 20 KB,
  // which it needs only for a message (or to look up a fork's data file).
  const int depths[2] = {1, 200};
  const int few = 10;
  const int many = 210;
  long perFile[2] = {0, 0};
  for (int d = 0; d < 2; ++d) {
    long bytes[2] = {0, 0};
    const int files[2] = {few, many};
    for (int f = 0; f < 2; ++f) {
      ASSERT_TRUE(Mount(Chain(depths[d], 100, files[f]), GetParam()));
      TempDir target;
      char dot[] = ".";
      std::string to = target.path();
      char* argv[] = {dot, &to[0]};
      FILE* out = tmpfile();
      ASSERT_NE(nullptr, out);
      bool failed = false;
      const long before = AllocatedBytes();
      EXPECT_TRUE(extract(iso_.get(), 2, argv, out, &failed));
      bytes[f] = AllocatedBytes() - before;
      EXPECT_EQ(0, ftell(out));  // nothing to say
      fclose(out);
    }
    perFile[d] = (bytes[1] - bytes[0]) / (many - few);
  }
  EXPECT_LT(perFile[1], perFile[0] + 1024) << perFile[0] << " bytes a file at depth " << depths[0]
                                           << ", " << perFile[1] << " at " << depths[1];
}

// The names of the record tree (Joliet, Rock Ridge).
class TreeWalkNamesTest : public TreeWalkCostTest {};

TEST_P(TreeWalkNamesTest, AWalkHoldsTheNamesOfTheDirectoriesItIsIn) {
  if (!Counting()) GTEST_SKIP() << "allocations are not counted in this build";
  // Each directory's names take some 8 KB (Rock Ridge) or 2.6 KB (Joliet); the walk of eight
  // times as many directories holds no more of them at its height than the smaller one.
  long peaks[2] = {0, 0};
  const int counts[2] = {8, 64};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Mount(Wide(counts[i], 40), GetParam()));
    ResetPeakLiveBytes();
    const long before = LiveBytes();
    int entered = 0;
    Walk(&entered);
    ASSERT_EQ(counts[i] + 1, entered);
    peaks[i] = PeakLiveBytes() - before;
  }
  // The larger root's own listing, and a number for each directory entered, are all it adds.
  EXPECT_LT(peaks[1] - peaks[0], 16 * 1024)
      << peaks[0] << " bytes at the height of the walk of " << counts[0] << " directories, "
      << peaks[1] << " of " << counts[1];
}

// The name mode as a test's name.
std::string SourceName(const testing::TestParamInfo<ISO9660NameSource>& info) {
  return info.param == ISO9660_NAMES_PRIMARY  ? std::string("Primary")
         : info.param == ISO9660_NAMES_JOLIET ? std::string("Joliet")
                                              : std::string("RockRidge");
}

INSTANTIATE_TEST_SUITE_P(EveryNameSource, TreeWalkCostTest,
                         testing::Values(ISO9660_NAMES_PRIMARY, ISO9660_NAMES_JOLIET,
                                         ISO9660_NAMES_ROCK_RIDGE),
                         SourceName);
INSTANTIATE_TEST_SUITE_P(RecordTree, TreeWalkNamesTest,
                         testing::Values(ISO9660_NAMES_JOLIET, ISO9660_NAMES_ROCK_RIDGE),
                         SourceName);

}  // namespace
