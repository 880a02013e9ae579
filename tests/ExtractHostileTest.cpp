// Command-line tests of extract on hostile images and hostile targets. Each case is an image (or
// a target with something planted in it) built to make an extraction write where it must not:
// names that climb or hold '/', a link of the image that a later directory's files would go
// through, links planted in the target, directory and relocation loops, devices and FIFOs, a
// file whose data runs past the image's end. Each is checked for its messages and status, for
// what the target holds, and for a world outside the target left exactly as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/HostTree.h"
#include "support/ImageBuilder.h"
#include "support/RunTool.h"
#include "support/SuspEntries.h"

namespace {

const dword kFile = 0100644;
const dword kFifo = 0010644;
const dword kCharDevice = 0020644;

// Marks the root as carrying Rock Ridge.
void RockRidgeRoot(ImageBuilder* b) {
  b->Root().WithSelfSystemUse(susp::SP() + susp::RockRidgeER());
}

// A file record with a Rock Ridge name and mode.
void NamedFile(ImageBuilder* b, ImageBuilder::Dir dir, const std::string& record,
               const std::string& name, const std::string& data, dword mode = kFile) {
  b->AddFile(dir, record, data).WithSystemUse(susp::NM(0, name) + susp::PX(mode));
}

struct Sectors {
  dword root = 0;
  dword docs = 0;
};

struct HostileCase {
  const char* what;
  const char* names;
  // Describes the image; `sectors` holds the directory sectors of an earlier build of the same
  // description (zeros on the first), for records that point back at directories.
  std::function<void(ImageBuilder*, const Sectors&)> describe;
  // Plants things in the target (made before the run) and outside it.
  std::function<void(const std::string& target, const std::string& outside)> plant;
  std::string out;
  std::set<std::string> written;  // the paths below the target afterwards
  bool docs = false;              // the root holds a directory DOCS whose sector is wanted
  int status = 1;
  std::map<std::string, std::string> contents = {};  // files below the target and their bytes
};

const HostileCase kCases[] = {
    // Rock Ridge names that cannot be used give way to the primary names.
    {"Rock Ridge names that climb or hold a slash",
     "--names=rockridge",
     [](ImageBuilder* b, const Sectors&) {
       RockRidgeRoot(b);
       NamedFile(b, b->Root(), "A.;1", "../escaped", "x");
       NamedFile(b, b->Root(), "B.;1", "/absolute", "x");
       NamedFile(b, b->Root(), "C.;1", "..", "x");
       NamedFile(b, b->Root(), "D.;1", "sub/file", "x");
       NamedFile(b, b->Root(), "E.;1", "fine", "x");
     },
     nullptr,
     "",
     {"A", "B", "C", "D", "fine"},
     false,
     0},
    {"Joliet names that climb or hold a slash",
     "--names=joliet",
     [](ImageBuilder* b, const Sectors&) {
       auto root = b->JolietRoot();
       b->AddFile(root, Ucs2("../escaped;1"), "x");
       b->AddFile(root, Ucs2("..;1"), "x");
       b->AddFile(root, Ucs2("a/b;1"), "x");
       b->AddFile(root, Ucs2("fine;1"), "x");
     },
     nullptr,
     "extract:../escaped: unsafe name, skipped\n"
     "extract:..: unsafe name, skipped\n"
     "extract:a/b: unsafe name, skipped\n",
     {"fine"}},
    {"empty, dot and slashed names in primary records",
     "--names=iso",
     [](ImageBuilder* b, const Sectors&) {
       b->AddRawBytes(b->Root(), ImageBuilder::DirectoryRecord("..", 0, 0));
       b->AddFile(b->Root(), "X/\x1b[2J;1", "x");
       b->AddFile(b->Root(), ";1", "x");
       b->AddFile(b->Root(), "OK.TXT;1", "x");
     },
     nullptr,
     "extract:..: unsafe name, skipped\n"
     "extract:X/\\x1b[2J: unsafe name, skipped\n"
     "extract:: unsafe name, skipped\n",
     {"OK.TXT"}},
    // The one `read` finds is written: the first record of the name.
    {"versions of one name under the primary names",
     "--names=iso",
     [](ImageBuilder* b, const Sectors&) {
       b->AddFile(b->Root(), "A.TXT;1", "first");
       b->AddFile(b->Root(), "A.TXT;2", "second");
     },
     nullptr,
     "extract:A.TXT: duplicate name, skipped\n",
     {"A.TXT"},
     false,
     1,
     {{"A.TXT", "first"}}},
    {"versions of one name under Joliet names",
     "--names=joliet",
     [](ImageBuilder* b, const Sectors&) {
       b->AddFile(b->JolietRoot(), Ucs2("a;1"), "first");
       b->AddFile(b->JolietRoot(), Ucs2("a;2"), "second");
     },
     nullptr,
     "extract:a: duplicate name, skipped\n",
     {"a"},
     false,
     1,
     {{"a", "first"}}},
    {"two Rock Ridge records of one name",
     "--names=rockridge",
     [](ImageBuilder* b, const Sectors&) {
       RockRidgeRoot(b);
       NamedFile(b, b->Root(), "A.;1", "same", "first");
       NamedFile(b, b->Root(), "B.;1", "same", "second");
     },
     nullptr,
     "extract:same: duplicate name, skipped\n",
     {"same"},
     false,
     1,
     {{"same", "first"}}},
    {"a link of the image named like a directory that files go into",
     "--names=rockridge",
     [](ImageBuilder* b, const Sectors&) {
       RockRidgeRoot(b);
       b->AddFile(b->Root(), "D.;1", "")
           .WithSystemUse(susp::NM(0, "d") + susp::PX(0120777) +
                          susp::SL(0, {{susp::kComponentRoot, ""}, {0, "tmp"}}));
       auto d = b->AddDirectory(b->Root(), "D");
       d.WithSystemUse(susp::NM(0, "d") + susp::PX(040755));
       NamedFile(b, d, "F.;1", "f", "inside");
     },
     nullptr,
     "extract:d: duplicate name, skipped\n",
     {"d", "d/f"}},
    {"links planted in the target",
     "--names=iso",
     [](ImageBuilder* b, const Sectors&) {
       auto docs = b->AddDirectory(b->Root(), "DOCS");
       b->AddFile(docs, "NEW.TXT;1", "new");
       b->AddFile(b->Root(), "README.TXT;1", "readme");
       b->AddFile(b->Root(), "OK.TXT;1", "ok");
     },
     [](const std::string& target, const std::string& outside) {
       ASSERT_EQ(0, ::symlink(outside.c_str(), (target + "/DOCS").c_str()));
       ASSERT_EQ(0, ::symlink((outside + "/victim").c_str(), (target + "/README.TXT").c_str()));
     },
     "extract:DOCS: symbolic link in the way, left alone\n"
     "extract:README.TXT: symbolic link in the way, left alone\n",
     {"DOCS", "README.TXT", "OK.TXT"}},
    {"a directory record that leads back to the root",
     "--names=iso",
     [](ImageBuilder* b, const Sectors& at) {
       auto docs = b->AddDirectory(b->Root(), "DOCS");
       b->AddRawBytes(docs, ImageBuilder::DirectoryRecord("BACK", at.root, 2048, kFlagDirectory));
       b->AddFile(docs, "A.TXT;1", "a");
     },
     nullptr,
     "extract:DOCS/BACK: directory loop, skipped\n",
     {"DOCS", "DOCS/A.TXT"}},
    {"a second record of a directory already extracted",
     "--names=iso",
     [](ImageBuilder* b, const Sectors& at) {
       auto docs = b->AddDirectory(b->Root(), "DOCS");
       b->AddFile(docs, "A.TXT;1", "a");
       b->AddRawBytes(b->Root(),
                      ImageBuilder::DirectoryRecord("ALIAS", at.docs, 2048, kFlagDirectory));
     },
     nullptr,
     "extract:ALIAS: directory loop, skipped\n",
     {"DOCS", "DOCS/A.TXT"},
     true},
    // The volume leaves a child link back up the tree as the record it is: an empty file.
    {"a relocation that leads back to its own directory",
     "--names=rockridge",
     [](ImageBuilder* b, const Sectors& at) {
       RockRidgeRoot(b);
       auto docs = b->AddDirectory(b->Root(), "DOCS");
       b->AddFile(docs, "LOOP.;1", "").WithSystemUse(susp::NM(0, "loop") + susp::CL(at.docs));
       NamedFile(b, docs, "A.;1", "a", "a");
     },
     nullptr,
     "",
     {"DOCS", "DOCS/a", "DOCS/loop"},
     true,
     0},
    {"a FIFO and a device",
     "--names=rockridge",
     [](ImageBuilder* b, const Sectors&) {
       RockRidgeRoot(b);
       NamedFile(b, b->Root(), "P.;1", "pipe", "", kFifo);
       NamedFile(b, b->Root(), "T.;1", "tty", "", kCharDevice);
       NamedFile(b, b->Root(), "F.;1", "file", "f");
     },
     nullptr,
     "extract:pipe: device, FIFO or socket, skipped\n"
     "extract:tty: device, FIFO or socket, skipped\n",
     {"file"}},
    {"a file whose data runs past the image's end",
     "--names=iso",
     [](ImageBuilder* b, const Sectors&) {
       b->AddFile(b->Root(), "A.TXT;1", "a");
       b->AddFile(b->Root(), "CUT.BIN;1", "").WithExtent(1 << 20).WithSize(3 << 20);
       b->AddFile(b->Root(), "Z.TXT;1", "z");
     },
     nullptr,
     "extract:CUT.BIN: read error\n",
     {"A.TXT", "Z.TXT"}},
};

TEST(ExtractHostileTest, NothingOutsideTheTargetChangesAndEachProblemIsReported) {
  for (const HostileCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir world;
    const std::string outside = world.File("outside");
    const std::string target = world.File("target");
    ASSERT_EQ(0, ::mkdir(outside.c_str(), 0755));
    ASSERT_TRUE(WriteHostFile(outside + "/victim", "precious"));
    ASSERT_EQ(0, ::mkdir(target.c_str(), 0755));
    if (c.plant) c.plant(target, outside);

    // Built twice: the second time with the sectors of the first, which the records point at.
    Sectors sectors;
    {
      ImageBuilder first;
      c.describe(&first, sectors);
      Image image = first.Build();
      sectors.root = image.DirectorySector(first.Root());
      if (image.RecordOffset(first.Root(), kSelfName) != 0 && c.docs) {
        sectors.docs = image.ExtentOf(first.Root(), "DOCS");
      }
    }
    ImageBuilder b;
    c.describe(&b, sectors);
    Image image = b.Build();
    const std::string path = world.File("image.iso");
    ASSERT_TRUE(image.WriteTo(path));

    const HostTree before = ReadHostNames(outside);
    ToolRun run = RunTool({c.names, path, "extract", ".", target});
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ("", run.err);
    std::set<std::string> written;
    for (const auto& [name, entry] : ReadHostNames(target)) written.insert(name);
    EXPECT_EQ(c.written, written);
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(target));
    for (const auto& [name, bytes] : c.contents) {
      std::string got;
      EXPECT_TRUE(ReadHostFile(target + "/" + name, &got)) << name;
      EXPECT_EQ(bytes, got) << name;
    }
    EXPECT_EQ(before, ReadHostNames(outside));
    std::string victim;
    EXPECT_TRUE(ReadHostFile(outside + "/victim", &victim));
    EXPECT_EQ("precious", victim);
  }
}

}  // namespace
