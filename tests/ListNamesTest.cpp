// The names-only walk that a plain `ls` takes where it can: for every kind of directory it agrees
// with the listing it stands in for, name for name and failure for failure, and it gives way to
// the listing wherever the records alone cannot tell the names.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Commands.h"
#include "ISO9660.h"
#include "VirtualCD.h"
#include "gtest/gtest.h"
#include "support/Explore.h"
#include "support/ImageBuilder.h"
#include "support/MemoryDevice.h"
#include "support/RunTool.h"

namespace {

using TarnAPI::CString;
typedef ImageBuilder::Dir Dir;

using explore::NameList;

// What each way gives for `path` on a fresh volume of the image.
struct Outcome {
  bool walked = false;  // the names-only walk could tell the names
  std::vector<std::string> names;
  bool failed = false;
};

std::string Text(const CString& name) {
  return std::string(name.getText(), size_t(name.getLength()));
}

Outcome ByNames(IStorageDevice* device, const std::string& path,
                ISO9660NameSource source = ISO9660_NAMES_PRIMARY) {
  ISO9660 iso(device, CString("/cdrom"));
  EXPECT_TRUE(iso.Initialize(source));
  NameList collect;
  Outcome out;
  out.walked = iso.ListNames(CString(path.c_str()), &collect, &out.failed);
  out.names = collect.names;
  return out;
}

Outcome ByListing(MemoryDevice* device, const std::string& path) {
  ISO9660 iso(device, CString("/cdrom"));
  EXPECT_TRUE(iso.Initialize());
  Outcome out;
  out.walked = true;
  System::Array<DirectoryEntry*> entries =
      iso.GetFileSystemEntries(CString(path.c_str()), &out.failed);
  for (int i = 0; i < entries.get_Length(); ++i) out.names.push_back(Text(entries[i]->name));
  return out;
}

struct Case {
  const char* what;
  std::function<void(ImageBuilder*)> build;
  const char* path;
  std::vector<std::string> names;  // what both give; "." and ".." first
  bool failed;
  std::function<void(MemoryDevice*)> damage;
};

TEST(ListNamesTest, AgreesWithTheListingForEveryDirectoryItWalks) {
  const std::string zeroName("Z\0Q.TXT;1", 9);
  const Case cases[] = {
      {"plain files in record order",
       [](ImageBuilder* b) {
         const Dir d = b->AddDirectory(b->Root(), "D");
         b->AddFile(d, "B.TXT;1", "b");
         b->AddFile(d, "A.TXT;1", "a");
       },
       "D",
       {".", "..", "B.TXT", "A.TXT"},
       false,
       nullptr},
      {"versions of one file, each an entry of the same name",
       [](ImageBuilder* b) {
         const Dir d = b->AddDirectory(b->Root(), "D");
         b->AddFile(d, "A.TXT;2", "new");
         b->AddFile(d, "A.TXT;1", "old");
       },
       "D",
       {".", "..", "A.TXT", "A.TXT"},
       false,
       nullptr},
      {"trailing dots and names without a version",
       [](ImageBuilder* b) {
         const Dir d = b->AddDirectory(b->Root(), "D");
         b->AddFile(d, "NOEXT.;1", "");
         b->AddFile(d, "TWO..;1", "");
         b->AddFile(d, "BARE", "");
       },
       "D",
       {".", "..", "NOEXT", "TWO.", "BARE"},
       false,
       nullptr},
      {"a name holding a zero byte, zeros after it",
       [zeroName](ImageBuilder* b) {
         const Dir d = b->AddDirectory(b->Root(), "D");
         b->AddFile(d, zeroName, "");
       },
       "D",
       {".", "..", std::string("Z\0\0\0\0\0\0\0\0", 9)},
       false,
       nullptr},
      {"a file in three sections is one entry",
       [](ImageBuilder* b) {
         const Dir d = b->AddDirectory(b->Root(), "D");
         b->AddFile(d, "FIRST.TXT;1", "1");
         b->AddSectionedFile(d, "BIG.BIN;1", 3ull * 0xFFFFF800ull / 4096, 600);
         b->AddFile(d, "LAST.TXT;1", "2");
       },
       "D",
       {".", "..", "FIRST.TXT", "BIG.BIN", "LAST.TXT"},
       false,
       nullptr},
      {"the root with only files",
       [](ImageBuilder* b) { b->AddFile(b->Root(), "ONLY.TXT;1", "x"); },
       ".",
       {".", "..", "ONLY.TXT"},
       false,
       nullptr},
      {"a path that names no directory",
       [](ImageBuilder* b) { b->AddFile(b->Root(), "F.TXT;1", "x"); },
       "NONE",
       {},
       false,
       nullptr},
      {"a path that names a file",
       [](ImageBuilder* b) {
         const Dir d = b->AddDirectory(b->Root(), "D");
         b->AddFile(d, "F.TXT;1", "x");
       },
       "D/F.TXT",
       {},
       false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    c.build(&b);
    MemoryDevice device(b.Build());
    if (c.damage) c.damage(&device);
    const Outcome names = ByNames(&device, c.path);
    const Outcome listing = ByListing(&device, c.path);
    EXPECT_TRUE(names.walked);
    EXPECT_EQ(c.names, listing.names);
    EXPECT_EQ(listing.names, names.names);
    EXPECT_EQ(c.failed, listing.failed);
    EXPECT_EQ(listing.failed, names.failed);
  }
}

TEST(ListNamesTest, AReadFailureLaterInTheExtentFailsBothWays) {
  // A directory of several sectors whose last sector cannot be read: the listing gives nothing.
  ImageBuilder b;
  const Dir d = b.AddDirectory(b.Root(), "D");
  char name[32];
  for (int i = 0; i < 400; ++i) {
    snprintf(name, sizeof(name), "F%04d.TXT;1", i);
    b.AddFile(d, name, "");
  }
  const Image image = b.Build();
  const dword sectors = (image.DirectorySize(d) + 2047) / 2048;
  ASSERT_GT(sectors, 3u);
  for (dword failing : {image.DirectorySector(d), image.DirectorySector(d) + sectors - 1}) {
    SCOPED_TRACE("failing sector " + std::to_string(failing));
    MemoryDevice device(image);
    device.failReadAt(failing);
    const Outcome names = ByNames(&device, "D");
    const Outcome listing = ByListing(&device, "D");
    EXPECT_TRUE(names.walked);
    EXPECT_TRUE(listing.failed);
    EXPECT_TRUE(listing.names.empty());
    EXPECT_TRUE(names.failed);
  }
}

TEST(ListNamesTest, GivesWayWhereTheTreeAlreadyHoldsChildrenOrNamesComeFromElsewhere) {
  ImageBuilder b;
  const Dir d = b.AddDirectory(b.Root(), "D");
  b.AddFile(b.AddDirectory(d, "SUB"), "G.TXT;1", "g");
  b.AddFile(d, "F.TXT;1", "x");
  MemoryDevice device(b.Build());
  // A subdirectory from the path table is a node the records may name otherwise.
  EXPECT_FALSE(ByNames(&device, "D").walked);
  EXPECT_FALSE(ByNames(&device, ".").walked);
  EXPECT_TRUE(ByNames(&device, "D/SUB").walked);

  // Once a listing has added nodes, names come from them.
  ISO9660 iso(&device, CString("/cdrom"));
  ASSERT_TRUE(iso.Initialize());
  bool failed = false;
  ASSERT_EQ(3, iso.GetFileSystemEntries(CString("D/SUB"), &failed).get_Length());
  NameList collect;
  EXPECT_FALSE(iso.ListNames(CString("D/SUB"), &collect, &failed));
  EXPECT_TRUE(collect.names.empty());
}

TEST(ListNamesTest, PlainLsPrintsTheSameLinesEitherWay) {
  // The command takes the names-only walk for a directory of files and the listing for one with a
  // subdirectory; both print one name per line, and an unreadable directory prints only the
  // failure.
  ImageBuilder b;
  const Dir files = b.AddDirectory(b.Root(), "FILES");
  b.AddFile(files, "A.TXT;1", "a");
  b.AddFile(files, "B.;1", "b");
  const Dir mixed = b.AddDirectory(b.Root(), "MIXED");
  b.AddDirectory(mixed, "SUB");
  b.AddFile(mixed, "A.TXT;1", "a");
  const Image image = b.Build();
  struct Row {
    const char* path;
    dword failing;
    std::string printed;
    bool done;
  } rows[] = {
      {"FILES", 0, ".\n..\nA.TXT\nB\n", true},
      {"MIXED", 0, ".\n..\nSUB\nA.TXT\n", true},
      {"NONE", 0, "", false},
      {"FILES", image.DirectorySector(files), "ls:read error\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    MemoryDevice device(image);
    if (row.failing != 0) device.failReadAt(row.failing);
    ISO9660 iso(&device, CString("/cdrom"));
    ASSERT_TRUE(iso.Initialize());
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    bool failed = false;
    const bool done = ls(&iso, row.path, false, out, &failed);
    fclose(out);
    EXPECT_EQ(row.printed, std::string(text, size));
    EXPECT_EQ(row.done, done);
    EXPECT_EQ(row.failing != 0, failed);
    free(text);
  }
}

TEST(ListNamesTest, UnderRockRidgeAndJolietNamesEveryDirectoryAgreesWithItsListing) {
  // An authored tree with what the record tree handles beyond names: links, a directory deep
  // enough to be relocated (and its relocation directory hidden), and a directory the walk
  // reaches through a link.
  TempDir dir;
  std::string deep = dir.File("tree");
  ASSERT_EQ(0, ::mkdir(deep.c_str(), 0755));
  ASSERT_TRUE(WriteHostFile(dir.File("tree/Mixed Case.txt"), "m"));
  ASSERT_EQ(0, ::symlink("d1", dir.File("tree/to-d1").c_str()));
  for (int i = 1; i <= 10; ++i) {
    deep += "/d" + std::to_string(i);
    ASSERT_EQ(0, ::mkdir(deep.c_str(), 0755));
    ASSERT_TRUE(WriteHostFile(deep + "/f" + std::to_string(i), std::to_string(i)));
  }
  const std::string image = dir.File("image.iso");
  ToolRun made =
      RunProgram("/usr/bin/genisoimage", {"-quiet", "-R", "-J", "-o", image, dir.File("tree")});
  ASSERT_EQ(0, made.status) << made.err;
  FILE* fp = fopen(image.c_str(), "rb");
  ASSERT_NE(nullptr, fp);
  {
    VirtualCD cd(fp);
    std::vector<std::string> paths = {".", "to-d1"};
    std::string path = "d1";
    for (int i = 2; i <= 10; ++i) {
      paths.push_back(path);
      path += "/d" + std::to_string(i);
    }
    paths.push_back(path);
    for (ISO9660NameSource source : {ISO9660_NAMES_ROCK_RIDGE, ISO9660_NAMES_JOLIET}) {
      for (const std::string& p : paths) {
        SCOPED_TRACE(std::to_string(int(source)) + " " + p);
        const Outcome names = ByNames(&cd, p, source);
        EXPECT_TRUE(names.walked);
        EXPECT_FALSE(names.failed);
        // Joliet has no links: to-d1 names nothing there.
        if (source == ISO9660_NAMES_ROCK_RIDGE || p != "to-d1") {
          EXPECT_GE(names.names.size(), 3u);
        }
        EXPECT_TRUE(explore::NamesAgreeWithListing(&cd, p, source));
      }
    }
    // The root's Rock Ridge names: the relocation directory is not among them.
    const Outcome root = ByNames(&cd, ".", ISO9660_NAMES_ROCK_RIDGE);
    EXPECT_EQ((std::vector<std::string>{".", "..", "d1", "Mixed Case.txt", "to-d1"}), root.names);
  }
  fclose(fp);
}

TEST(ListNamesTest, PlainLsPrintsNamesLongerThanARecordsIdentifier) {
  // 100 characters of three UTF-8 bytes each: 200 bytes as recorded, 300 as printed.
  std::string name;
  for (int i = 0; i < 100; ++i) name += "\xe6\x96\x87";
  ImageBuilder b;
  const ImageBuilder::Record file = b.AddFile(b.Root(), "F.TXT;1", "x");
  b.AddSharedFile(b.JolietRoot(), Ucs2(name + ";1"), file);
  MemoryDevice device(b.Build());
  ISO9660 iso(&device, CString("/cdrom"));
  ASSERT_TRUE(iso.Initialize(ISO9660_NAMES_JOLIET));
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  bool failed = false;
  EXPECT_TRUE(ls(&iso, ".", false, out, &failed));
  fclose(out);
  EXPECT_EQ(".\n..\n" + name + "\n", std::string(text, size));
  EXPECT_FALSE(failed);
  free(text);
}

}  // namespace
