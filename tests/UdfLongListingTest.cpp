// ls -l in the UDF mode hands each entry on as its identifier and file entry are read, a batch at
// a time, without a node in the tree for any (ISO9660::ListEntries): its lines are those the
// listing's nodes give, damage included, and what it holds at its height does not grow with the
// directory.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Commands.h"
#include "gtest/gtest.h"
#include "support/AllocationCount.h"
#include "support/UdfBuilder.h"
#include "support/UdfVolumeFixture.h"

namespace {

struct Printed {
  std::string text;
  bool done;
  bool failed;
};

class UdfLongListingTest : public UdfVolumeFixture {
 protected:
  // ls -l of path on a fresh volume over bytes; with nodesFirst the directory is listed through
  // GetFileSystemEntries before, so that ls prints the listing's nodes.
  Printed LongListing(const std::vector<byte>& bytes, const char* path, bool nodesFirst) {
    Printed printed = {"", false, false};
    if (!MountBytes(bytes)) {
      ADD_FAILURE() << "the image does not open";
      return printed;
    }
    if (nodesFirst) List(path);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    printed.done = ls(iso_.get(), path, true, out, &printed.failed);
    fclose(out);
    printed.text.assign(text, size);
    free(text);
    return printed;
  }
};

// A directory of n files named f00000 on, beside the root's docs/a.txt.
std::vector<byte> Wide(int n, dword blockSize, int* wide = nullptr, UdfBuilder* built = nullptr) {
  UdfBuilder::Options o;
  o.blockSize = blockSize;
  UdfBuilder local(o);
  UdfBuilder& b = built != nullptr ? *built : local;
  const int w = b.Directory(b.Root(), "W");
  char name[16];
  for (int i = 0; i < n; ++i) {
    snprintf(name, sizeof(name), "f%05d", i);
    b.File(w, name, "x");
  }
  if (wide != nullptr) *wide = w;
  return b.Build();
}

struct Case {
  const char* what;
  const char* path;
  std::function<std::vector<byte>()> image;
};

// Every kind of entry a UDF directory holds, and damage to one entry.
std::vector<Case> Cases() {
  return {
      {"files, a directory, links, a hidden file, a hard link and odd names", "docs",
       [] {
         UdfBuilder b;
         const int docs = b.Directory(b.Root(), "docs");
         const int a = b.File(docs, "a.txt", "hello");
         b.Plan(a).modified = {1999, 12, 31, 23, 30, 0, -300};
         b.Directory(docs, "sub");
         b.Symlink(docs, "up", UdfBuilder::Components({{3, ""}, {5, "a.txt"}}));
         const int hidden = b.File(docs, "hidden", "h");
         b.Plan(hidden).characteristics = 1;
         b.HardLink(docs, "again", a);
         b.File(docs,
                "\xC3\x9C"
                "ber \xE5\x90\x8D",
                "u");
         const int zero = b.File(docs, "z", "z");
         b.Plan(zero).rawName = {8, 'a', 0, 'b'};
         const int embedded = b.File(docs, "small", "tiny");
         b.Plan(embedded).embedded = true;
         return b.Build();
       }},
      {"the root", ".",
       [] {
         UdfBuilder b;
         b.File(b.Directory(b.Root(), "d"), "x", "x");
         b.File(b.Root(), "top", "t");
         return b.Build();
       }},
      {"several batches", "W", [] { return Wide(700, 2048); }},
      {"an entry whose file entry is damaged, in the second batch", "W",
       [] {
         UdfBuilder b;
         int w = 0;
         std::vector<byte> bytes = Wide(300, 2048, &w, &b);
         // The 281st file's entry: its tag checksum no longer holds.
         bytes[size_t(b.EntryBlock(b.Plan(w).children[280])) * 2048 + 4] ^= 1;
         return bytes;
       }},
  };
}

TEST_F(UdfLongListingTest, LinesAreThoseOfTheListingsNodes) {
  for (const char* zone : {"UTC", "Asia/Tokyo"}) {
    setenv("TZ", zone, 1);
    for (const Case& c : Cases()) {
      SCOPED_TRACE(std::string(c.what) + " in " + zone);
      const std::vector<byte> bytes = c.image();
      const Printed streamed = LongListing(bytes, c.path, false);
      const Printed nodes = LongListing(bytes, c.path, true);
      EXPECT_EQ(nodes.text, streamed.text);
      EXPECT_EQ(nodes.done, streamed.done);
      EXPECT_EQ(nodes.failed, streamed.failed);
      EXPECT_NE(std::string::npos, streamed.text.find(" ./\n"));
    }
  }
  unsetenv("TZ");
  const std::vector<byte> sound = Cases()[0].image();
  EXPECT_EQ(std::string::npos, LongListing(sound, "docs", false).text.find("ls:read error"));
  const std::vector<byte> damaged = Cases()[3].image();
  const Printed printed = LongListing(damaged, "W", false);
  EXPECT_TRUE(printed.failed);
  EXPECT_EQ(std::string::npos, printed.text.find(" f00280\n"));
  EXPECT_NE(std::string::npos, printed.text.find(" f00299\nls:read error\n"));
}

TEST_F(UdfLongListingTest, ADamagedIdentifierListsNothing) {
  UdfBuilder b;
  int w = 0;
  std::vector<byte> bytes = Wide(300, 2048, &w, &b);
  // The 290th identifier's tag checksum no longer holds: the walk stops there, and a listing
  // that cannot be read whole gives none of its entries.
  bytes[size_t(b.FidOffset(b.Plan(w).children[289])) + 4] ^= 1;
  const Printed printed = LongListing(bytes, "W", false);
  EXPECT_EQ("ls:read error\n", printed.text);
  EXPECT_FALSE(printed.done);
  EXPECT_TRUE(printed.failed);
}

TEST_F(UdfLongListingTest, PeakMemoryDoesNotGrowWithTheDirectory) {
  if (!Counting()) GTEST_SKIP() << "allocations are not counted in this build";
  // 512-byte blocks keep the images small. Both directories' identifiers are longer than the
  // window they are read through (128 KiB), so that only the entries can tell them apart.
  const int counts[2] = {3000, 12000};
  long peaks[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const std::vector<byte> bytes = Wide(counts[i], 512);
    ASSERT_TRUE(MountBytes(bytes));
    FILE* out = fopen("/dev/null", "w");
    ASSERT_NE(nullptr, out);
    ResetPeakLiveBytes();
    const long before = LiveBytes();
    bool failed = false;
    EXPECT_TRUE(ls(iso_.get(), "W", true, out, &failed));
    peaks[i] = PeakLiveBytes() - before;
    fclose(out);
    EXPECT_FALSE(failed);
  }
  // Four times the entries hold no more at the height; a node kept for each would add 9,000
  // nodes of well over a hundred bytes.
  EXPECT_LT(peaks[1], peaks[0] + 16 * 1024) << peaks[0] << " bytes at the height of " << counts[0]
                                            << " entries, " << peaks[1] << " of " << counts[1];
  EXPECT_LT(peaks[1], 1024 * 1024) << peaks[1];
}

}  // namespace
