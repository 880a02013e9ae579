// The entries of a directory handed on as its records are read, without nodes in the tree
// (ISO9660::ScanEntries): in the Joliet and Rock Ridge modes each entry and its attributes are
// those the listing's nodes give, on the authoring tools' images and on damaged ones, and the scan
// gives way wherever the tree already holds the directory or the mode cannot scan.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ISO9660.h"
#include "VirtualCD.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/MemoryDevice.h"
#include "support/RunTool.h"

namespace {

using TarnAPI::CString;
typedef ImageBuilder::Dir Dir;

// With -p the missing parents are made too, so one call lays down a whole chain of directories.
void MakeDirs(const std::string& path) { RunProgram("/bin/mkdir", {"-p", path}); }

// The length comes from the CString and not from a terminator, so a zero byte inside a name would
// still show in a comparison. A null pointer is replaced by "" before std::string sees it.
std::string Text(const CString& text) {
  return std::string(text.getText() != nullptr ? text.getText() : "", size_t(text.getLength()));
}

// Everything an entry and its attributes tell, as one line.
std::string Describe(const DirectoryEntry* e, const EntryAttributes* a) {
  // Only numbers and fixed words pass through this buffer. The name is joined on as a string, so a
  // 200-character one is not cut short.
  char head[256];
  snprintf(head, sizeof(head), "|%s size=%llu extent=%u date=%d-%d-%d %d:%d:%d/%d flags=%d s=%d",
           e->isDirectory ? "dir" : "file", static_cast<unsigned long long>(e->size), e->extent,
           e->year, e->month, e->day, e->hour, e->min, e->sec, e->offset, e->recordFlags,
           e->sections.get_Length());
  std::string line = Text(e->name) + head;
  for (int i = 0; i < e->sections.get_Length(); ++i) {
    line += " " + std::to_string(e->sections.GetValue(i).extent) + "+" +
            std::to_string(e->sections.GetValue(i).size);
  }
  // Absent attributes get a text of their own, so an entry with none never compares equal to one
  // whose attributes are all zero.
  if (a == nullptr) return line + " no attributes";
  char tail[256];
  snprintf(tail, sizeof(tail),
           " mode=%d:%o link=%d owner=%d:%u:%u nlink=%d:%u time=%d:%lld z=%d:%u:%u:%llu",
           a->hasMode, a->mode, a->isLink, a->hasOwner, a->uid, a->gid, a->hasLinkCount,
           a->linkCount, a->hasModifyTime, static_cast<long long>(a->modifyTime), a->compressed,
           a->zisofsHeaderSize, a->zisofsBlockLog2, static_cast<unsigned long long>(a->storedSize));
  return line + tail + " target=" + Text(a->linkTarget);
}

// Turns each entry into text during the call and keeps no pointer to it, so the lines stay valid
// whatever becomes of the entry afterwards.
class Lines : public EntrySink {
 public:
  void Entry(const DirectoryEntry* entry, const EntryAttributes* attributes) override {
    lines.push_back(Describe(entry, attributes));
  }
  std::vector<std::string> lines;
};

// `scanned` and `failed` are separate because giving way is not an error: ScanEntries may return
// false and leave `failed` false.
struct Outcome {
  bool scanned = false;
  std::vector<std::string> lines;
  bool failed = false;
};

// Opens a fresh volume for each call, since a directory already listed on the same volume would
// make the scan give way.
Outcome Scan(IStorageDevice* device, ISO9660NameSource mode, const std::string& path) {
  ISO9660 iso(device, CString("/cdrom"));
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this function
  // returns an Outcome.
  EXPECT_TRUE(iso.Initialize(mode));
  Lines lines;
  Outcome out;
  out.scanned = iso.ScanEntries(CString(path.c_str()), &lines, &out.failed);
  out.lines = lines.lines;
  return out;
}

// The reference for Scan: the same Describe over the listing's nodes, on a volume of its own.
// `scanned` is set by hand, as there is no scan to report on.
Outcome List(IStorageDevice* device, ISO9660NameSource mode, const std::string& path) {
  ISO9660 iso(device, CString("/cdrom"));
  EXPECT_TRUE(iso.Initialize(mode));
  Outcome out;
  out.scanned = true;
  System::Array<DirectoryEntry*> entries =
      iso.GetFileSystemEntries(CString(path.c_str()), &out.failed);
  for (int i = 0; i < entries.get_Length(); ++i) {
    out.lines.push_back(Describe(entries[i], iso.GetAttributes(entries[i])));
  }
  return out;
}

// The images are made once for the suite, as that takes runs of outside programs; the tests only
// read them.
class ScanEntriesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new TempDir;
    const std::string source = scratch_->File("source");
    MakeDirs(source + "/docs/wide");
    MakeDirs(source + "/a/b/c/d/e/f/g/h/i/j");  // deeper than ISO 9660 allows: relocated
    WriteHostFile(source + "/docs/readme.txt", "read me\n");
    // A directory record holds at most 255 bytes, so this name and the POSIX attributes cannot
    // both fit in it, and Rock Ridge has to continue them elsewhere.
    WriteHostFile(source + "/docs/" + std::string(200, 'n') + ".txt", "a long name\n");
    WriteHostFile(source + "/a/b/c/d/e/f/g/h/i/j/deep.txt", "deep\n");
    WriteHostFile(source + "/docs/packed.txt", std::string(100000, 'z'));
    // Even at the 34-byte minimum for a record, 300 files take 10200 bytes, so this directory runs
    // over several 2048-byte sectors.
    for (int i = 0; i < 300; ++i) {
      WriteHostFile(source + "/docs/wide/file" + std::to_string(i) + ".txt", "x");
    }
    EXPECT_EQ(0, symlink("readme.txt", (source + "/docs/link").c_str()));
    EXPECT_EQ(0, symlink("../../nowhere", (source + "/docs/dangling").c_str()));
    EXPECT_EQ(0, chmod((source + "/docs/readme.txt").c_str(), 0640));
    images_ = new std::vector<std::string>;
    const std::string made = scratch_->File("geniso.iso");
    ToolRun run = RunProgram("/usr/bin/genisoimage", {"-quiet", "-R", "-J", "-o", made, source});
    ASSERT_EQ(0, run.status) << run.err;
    images_->push_back(made);
    const std::string zisofs = scratch_->File("zisofs.iso");
    // Only packed.txt goes through the zisofs filter. This image must stay second in images_,
    // because a later test takes it by index 1 to look for compression.
    run = RunProgram("/usr/bin/xorriso",
                     {"-outdev", zisofs, "-map", source, "/", "-zisofs", "level=6", "-set_filter_r",
                      "--zisofs", "/docs/packed.txt", "--", "-joliet", "on"});
    ASSERT_EQ(0, run.status) << run.err;
    images_->push_back(zisofs);
  }
  static void TearDownTestSuite() {
    delete images_;
    delete scratch_;
  }
  static TempDir* scratch_;
  static std::vector<std::string>* images_;
};

TempDir* ScanEntriesTest::scratch_ = nullptr;
std::vector<std::string>* ScanEntriesTest::images_ = nullptr;

TEST_F(ScanEntriesTest, EveryEntryAndItsAttributesAreTheListingsOnAuthoredImages) {
  // "docs/link" names a link and "nothing" no entry at all. For these too the scan must return
  // true without failure and agree with the listing.
  const struct {
    ISO9660NameSource mode;
    std::vector<std::string> paths;
  } modes[] = {
      {ISO9660_NAMES_ROCK_RIDGE,
       {"docs", "docs/wide", "a/b/c/d/e/f/g/h", "a/b/c/d/e/f/g/h/i", "a/b/c/d/e/f/g/h/i/j",
        "docs/link", "nothing"}},
      {ISO9660_NAMES_JOLIET, {"docs", "docs/wide", "a/b/c/d/e/f/g/h/i/j"}},
  };
  for (const std::string& image : *images_) {
    FILE* fp = fopen(image.c_str(), "rb");
    ASSERT_NE(nullptr, fp);
    VirtualCD device(fp);
    for (const auto& mode : modes) {
      for (const std::string& path : mode.paths) {
        SCOPED_TRACE(image + " mode " + std::to_string(int(mode.mode)) + " " + path);
        const Outcome scan = Scan(&device, mode.mode, path);
        const Outcome list = List(&device, mode.mode, path);
        EXPECT_TRUE(scan.scanned);
        EXPECT_EQ(list.lines, scan.lines);
        EXPECT_FALSE(scan.failed);
        EXPECT_FALSE(list.failed);
      }
    }
    fclose(fp);
  }
}

TEST_F(ScanEntriesTest, TheAuthoredTreeIsWhatTheScanSees) {
  // Not two ways that agree on nothing: the scan shows the relocated directory in place, hides
  // the relocation directory, and tells links, modes and compression.
  FILE* fp = fopen((*images_)[1].c_str(), "rb");
  ASSERT_NE(nullptr, fp);
  VirtualCD device(fp);
  const Outcome docs = Scan(&device, ISO9660_NAMES_ROCK_RIDGE, "docs");
  const Outcome deep = Scan(&device, ISO9660_NAMES_ROCK_RIDGE, "a/b/c/d/e/f/g/h/i");
  const Outcome moved = Scan(&device, ISO9660_NAMES_ROCK_RIDGE, "a/b/c/d/e/f/g/h/i/j");
  const size_t wide = Scan(&device, ISO9660_NAMES_ROCK_RIDGE, "docs/wide").lines.size();
  // The root is listed when the volume opens: its nodes are what a caller uses.
  const Outcome root = Scan(&device, ISO9660_NAMES_ROCK_RIDGE, ".");
  fclose(fp);
  // `start` ends in the "|" that Describe puts after the name, so it matches a whole name and not
  // a prefix. A space closing `part` does the same for numbers: "size=5 " does not match size=50.
  auto has = [](const Outcome& o, const std::string& start, const std::string& part) {
    for (const std::string& line : o.lines) {
      if (line.compare(0, start.size(), start) == 0 && line.find(part) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(root.scanned);
  EXPECT_TRUE(has(docs, "packed.txt|", " z=1:"));
  EXPECT_TRUE(has(docs, "packed.txt|", "size=100000 "));
  // The space after "link=1" also keeps this from matching the link count, which is printed as
  // "nlink=1:".
  EXPECT_TRUE(has(docs, "link|", "link=1 ") && has(docs, "link|", "target=readme.txt"));
  EXPECT_TRUE(has(docs, "dangling|", "target=../../nowhere"));
  // The mode is printed in octal with its file type bits: 0100000 for a regular file plus the 0640
  // set by chmod.
  EXPECT_TRUE(has(docs, "readme.txt|", ":100640 "));
  EXPECT_TRUE(has(docs, std::string(200, 'n') + ".txt|", "file"));
  EXPECT_TRUE(has(deep, "j|", "dir"));
  EXPECT_TRUE(has(moved, "deep.txt|", "size=5 "));
  // The 300 files and the directory's own two records, "." and "..".
  EXPECT_EQ(302u, wide);
}

TEST(ScanEntriesDamageTest, AReadFailureInTheExtentFailsTheScanAsItFailsTheListing) {
  ImageBuilder b;
  const Dir d = b.AddDirectory(b.JolietRoot(), Ucs2("D"));
  char name[32];
  // Eleven UCS-2 characters make a 56-byte record, about 36 to a sector, so 400 files need around
  // a dozen sectors.
  for (int i = 0; i < 400; ++i) {
    snprintf(name, sizeof(name), "F%04d.TXT;1", i);
    b.AddFile(d, Ucs2(name), "");
  }
  b.AddFile(b.Root(), "README.TXT;1", "r");
  const Image image = b.Build();
  // Rounds up to whole sectors: 4097 bytes would give 3.
  const dword sectors = (image.DirectorySize(d) + 2047) / 2048;
  // With more than three sectors, the first, middle and last ones failed below are all different.
  ASSERT_GT(sectors, 3u);
  {
    // The undamaged image first, so that the failures below can come only from failReadAt.
    MemoryDevice device(image);
    const Outcome scan = Scan(&device, ISO9660_NAMES_JOLIET, "D");
    EXPECT_TRUE(scan.scanned);
    EXPECT_FALSE(scan.failed);
    EXPECT_EQ(402u, scan.lines.size());
    EXPECT_EQ(List(&device, ISO9660_NAMES_JOLIET, "D").lines, scan.lines);
  }
  for (dword failing : {image.DirectorySector(d), image.DirectorySector(d) + sectors / 2,
                        image.DirectorySector(d) + sectors - 1}) {
    SCOPED_TRACE("failing sector " + std::to_string(failing));
    // A new device each round, so that one sector alone fails.
    MemoryDevice device(image);
    device.failReadAt(failing);
    const Outcome list = List(&device, ISO9660_NAMES_JOLIET, "D");
    EXPECT_TRUE(list.failed);
    // The listing gives no entries even when only the last sector fails.
    EXPECT_TRUE(list.lines.empty());
    // Only the flag is checked: entries are handed on while reading, so some may have reached the
    // sink before the failing sector.
    EXPECT_TRUE(Scan(&device, ISO9660_NAMES_JOLIET, "D").failed);
  }
}

TEST(ScanEntriesDamageTest, GivesWayWhereTheTreeHoldsTheDirectoryOrTheModeCannotScan) {
  ImageBuilder b;
  const Dir d = b.AddDirectory(b.JolietRoot(), Ucs2("D"));
  b.AddFile(d, Ucs2("F.TXT;1"), "f");
  b.AddFile(b.AddDirectory(b.Root(), "P"), "G.TXT;1", "g");
  MemoryDevice device(b.Build());
  EXPECT_FALSE(Scan(&device, ISO9660_NAMES_PRIMARY, "P").scanned);

  // One volume is kept across these calls, unlike in Scan, because what the tree already holds is
  // the point here.
  ISO9660 iso(&device, CString("/cdrom"));
  ASSERT_TRUE(iso.Initialize(ISO9660_NAMES_JOLIET));
  Lines lines;
  bool failed = false;
  EXPECT_TRUE(iso.ScanEntries(CString("D"), &lines, &failed));
  EXPECT_EQ(3u, lines.lines.size());
  // Once listed, the directory's nodes are what a caller is to use.
  ASSERT_EQ(3, iso.GetFileSystemEntries(CString("D"), &failed).get_Length());
  // Emptied so that any line found afterwards could only come from the second scan.
  lines.lines.clear();
  EXPECT_FALSE(iso.ScanEntries(CString("D"), &lines, &failed));
  EXPECT_TRUE(lines.lines.empty());
  EXPECT_FALSE(failed);
}

}  // namespace
