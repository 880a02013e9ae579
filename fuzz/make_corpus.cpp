// Writes the builder's part of the fuzz seed corpus: small images, each with one structure that
// an authoring tool does not make or makes only for large volumes, so that the fuzzer starts
// from inputs that already reach those paths.
//
//   fuzz_make_corpus DIR
//
// Every file is an image without its first 16 sectors, the form the fuzz targets take: they put
// the input behind a device at sector 16 and read zeros before it.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "NameSeeds.h"
#include "support/ImageBuilder.h"

namespace {

const uint64_t kSkipped = 16 * kSectorSize;
// libFuzzer is run with -max_len=65536; a seed longer than that would be cut.
const uint64_t kMaxSeed = 64 * 1024;

// Two primary descriptors; the later one, whose root record is the one the volume keeps, points
// at the same tree.
Image TwoPrimaries() {
  ImageBuilder b;
  b.AddFile(b.Root(), "A.TXT;1", "first");
  b.AddDirectory(b.Root(), "DIR");
  b.SetDescriptors({Descriptor::Primary(), Descriptor::Primary(), Descriptor::Terminator()});
  return b.Build();
}

// A supplementary descriptor between the primary and the terminator, and one before the primary.
Image Supplementary() {
  ImageBuilder b;
  auto dir = b.AddDirectory(b.Root(), "SUB");
  b.AddFile(dir, "NOTE.TXT;1", "n");
  b.SetDescriptors({Descriptor::Supplementary(), Descriptor::Primary(), Descriptor::Supplementary(),
                    Descriptor::Terminator()});
  return b.Build();
}

// Files recorded in several sections: a run ended by a record without the lastRecord bit (one
// file), a run interrupted by another name and a run the directory ends (neither is one file).
Image MultiRecord() {
  ImageBuilder b;
  b.AddFile(b.Root(), "BIG.;1", "part one|").WithFlags(kFlagLastRecord);
  b.AddFile(b.Root(), "BIG.;1", "part two|").WithFlags(kFlagLastRecord);
  b.AddFile(b.Root(), "BIG.;1", "part three");
  b.AddFile(b.Root(), "CUT.;1", "cut").WithFlags(kFlagLastRecord);
  b.AddFile(b.Root(), "OTHER.;1", "other");
  b.AddFile(b.Root(), "CUT.;1", "late");
  b.AddFile(b.Root(), "OPEN.;1", "open").WithFlags(kFlagLastRecord);
  b.AddFile(b.Root(), "OPEN.;1", "still open").WithFlags(kFlagLastRecord);
  return b.Build();
}

// Two versions of one name: lookups take the first record, listings show both.
Image DuplicateNames() {
  ImageBuilder b;
  b.AddFile(b.Root(), "A.TXT;1", "version one");
  b.AddFile(b.Root(), "A.TXT;2", "version two");
  auto dir = b.AddDirectory(b.Root(), "A.TXT");
  b.AddFile(dir, "A.TXT;1", "inside");
  return b.Build();
}

// A chain of directories the builder lays out, each one sector.
Image DeepTree() {
  ImageBuilder b;
  ImageBuilder::Dir dir = b.Root();
  for (int depth = 0; depth < 20; ++depth) dir = b.AddDirectory(dir, "D" + std::to_string(depth));
  b.AddFile(dir, "LEAF.TXT;1", "leaf");
  return b.Build();
}

// A path table of two thousand records, each the child of the one before, all sharing the root's
// extent: the tree is deep though the image is small.
Image DeepPathTable() {
  ImageBuilder b;
  b.AddFile(b.Root(), "F.;1", "f");
  auto table = [](dword rootExtent) {
    std::string bytes = ImageBuilder::PathTableRecord(kSelfName, rootExtent, 1);
    for (int i = 1; i < 2000; ++i) {
      bytes += ImageBuilder::PathTableRecord("D", rootExtent, static_cast<word>(i));
    }
    return bytes;
  };
  // The table's length decides where the root's extent goes, and not its contents: a first
  // build finds the extent, a second one records it.
  b.SetPathTableL(table(0));
  const Image probe = b.Build();
  b.SetPathTableL(table(probe.PeekLE32(probe.RootRecordOffset() + 2)));
  return b.Build();
}

// Names of every length from 1 to 8, for directories (the path table's fill byte after an odd
// identifier) and files (the record's fill byte after an even one).
Image NameLengths() {
  ImageBuilder b;
  const std::string letters = "ABCDEFGH";
  for (size_t n = 1; n <= letters.size(); ++n) {
    auto dir = b.AddDirectory(b.Root(), letters.substr(0, n));
    b.AddFile(dir, letters.substr(0, n) + ";1", std::string(n, 'x'));
  }
  for (size_t n = 1; n <= 6; ++n) b.AddFile(b.Root(), letters.substr(0, n) + ".;1", "");
  return b.Build();
}

// A directory of two sectors whose second one starts with a record, after a first sector that
// ends in zeros; and a subdirectory that fills its first sector so that the builder moves the
// next record over.
Image SecondSector() {
  ImageBuilder b;
  b.AddFile(b.Root(), "FIRST.TXT;1", "1");
  b.SkipToNextSector(b.Root());
  b.AddFile(b.Root(), "SECOND.TXT;1", "2");
  auto full = b.AddDirectory(b.Root(), "FULL");
  for (int i = 0; i < 50; ++i) {
    char name[16];
    snprintf(name, sizeof name, "FILE%03d.TXT;1", i);
    b.AddFile(full, name, "");
  }
  b.AddFile(full, "LAST.TXT;1", "last");
  return b.Build();
}

// Files of 0, 1, 2048 and 2049 bytes and a directory nested three deep.
Image Sizes() {
  ImageBuilder b;
  b.AddFile(b.Root(), "EMPTY.;1", "");
  b.AddFile(b.Root(), "ONE.;1", "1");
  b.AddGeneratedFile(b.Root(), "SECTOR.;1", 2048);
  b.AddGeneratedFile(b.Root(), "OVER.;1", 2049);
  auto c = b.AddDirectory(b.AddDirectory(b.AddDirectory(b.Root(), "A"), "B"), "C");
  b.AddFile(c, "DEEP.TXT;1", "deep").WithDate({120, 12, 31, 23, 59, 59, 4});
  return b.Build();
}

// A path table whose records point back at later ones and at themselves.
Image CyclicPathTable() {
  ImageBuilder b;
  b.AddDirectory(b.Root(), "A");
  b.AddDirectory(b.Root(), "B");
  Image image = b.Build();
  const dword root = image.PeekLE32(image.RootRecordOffset() + 2);
  std::string table = ImageBuilder::PathTableRecord(kSelfName, root, 3) +
                      ImageBuilder::PathTableRecord("A", root, 3) +
                      ImageBuilder::PathTableRecord("B", root, 2) +
                      ImageBuilder::PathTableRecord("C", root, 4);
  image.ReplacePathTableL(table);
  return image;
}

// Records that lie: one whose length runs past the directory's end, one whose name runs past its
// length, and sizes and extents far beyond the image.
Image LyingRecords() {
  ImageBuilder b;
  auto dir = b.AddDirectory(b.Root(), "DIR");
  b.AddFile(b.Root(), "HUGE.;1", "h").WithSize(0xFFFFFFFFu);
  b.AddFile(b.Root(), "FAR.;1", "").WithSize(4096);
  b.AddFile(b.Root(), "SHORT.;1", "s").WithLength(34);
  // The last record starts 20 bytes before the end of the root's first sector and ends in the
  // second; the root's size is cut to one sector below.
  b.SkipTo(b.Root(), 2048 - 20);
  b.AddRawBytes(b.Root(), ImageBuilder::DirectoryRecord("PAST.;1", 0, 10));
  b.AddFile(dir, "X.;1", "x");
  Image image = b.Build();
  image.SetRecordSize(image.RootRecordOffset(), 2048);
  image.SetRecordSize(image.RecordOffset(b.Root(), kSelfName), 2048);
  image.SetRecordSize(image.RecordOffset(b.Root(), "DIR"), 0x7FFFF000u);
  // Set after the build: an extent given to the builder would grow the image to reach it.
  image.SetRecordExtent(image.RecordOffset(b.Root(), "FAR.;1"), 0xFFFFFFF0u);
  return image;
}

// A path table that claims more bytes than any read can carry.
Image HugePathTable() {
  ImageBuilder b;
  b.AddFile(b.Root(), "A.;1", "a");
  Image image = b.Build();
  image.SetPathTableSizeL(0xFFFFFF00u);
  return image;
}

// Listings rely on records coming sorted by name. Here one directory's names come out of order,
// and another's details pass renames a listed node ("A.", from "A..", becomes "A") halfway
// through its listing; the second has enough subdirectories to be searched through its index.
Image UnsortedAndRenamed() {
  ImageBuilder b;
  auto unsorted = b.AddDirectory(b.Root(), "U");
  for (const char* name : {"C.TXT;1", "A.TXT;1", "C.TXT;2", "B.TXT;1", "A.TXT;2"}) {
    b.AddFile(unsorted, name, name);
  }
  auto renamed = b.AddDirectory(b.Root(), "R");
  b.AddFile(renamed, "A..", "1");
  b.AddDirectory(renamed, "SUB");
  b.AddFile(renamed, "A..;2", "22");
  b.AddFile(renamed, "A.", "333");
  for (int i = 1; i < 12; ++i) b.AddDirectory(renamed, "Z" + std::to_string(i));
  return b.Build();
}

struct Seed {
  const char* name;
  std::function<Image()> make;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<Seed> seeds = {
      {"builder-two-primaries", TwoPrimaries},
      {"builder-supplementary", Supplementary},
      {"builder-multi-record", MultiRecord},
      {"builder-duplicate-names", DuplicateNames},
      {"builder-deep-tree", DeepTree},
      {"builder-deep-path-table", DeepPathTable},
      {"builder-name-lengths", NameLengths},
      {"builder-second-sector", SecondSector},
      {"builder-sizes", Sizes},
      {"builder-cyclic-path-table", CyclicPathTable},
      {"builder-lying-records", LyingRecords},
      {"builder-huge-path-table", HugePathTable},
      {"builder-unsorted-and-renamed", UnsortedAndRenamed},
  };
  for (const NamedSeed& extra : NameSeeds()) seeds.push_back({extra.name, extra.make});
  for (const Seed& seed : seeds) {
    const Image image = seed.make();
    const std::vector<byte> bytes = image.Bytes();
    const size_t end = bytes.size();
    if (end <= kSkipped || end - kSkipped > kMaxSeed) {
      fprintf(stderr, "%s: %zu bytes after the system area, not 1 to %llu\n", seed.name,
              end > kSkipped ? end - kSkipped : 0, static_cast<unsigned long long>(kMaxSeed));
      return 1;
    }
    const std::string path = dir + "/" + seed.name;
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr ||
        fwrite(bytes.data() + kSkipped, 1, end - kSkipped, out) != end - kSkipped ||
        fclose(out) != 0) {
      fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
