// Directory contents and file lookup: lazy loading of a directory's details from its parent's
// records, the walk through a directory's records, and the lookup of a file record by name.
//
// Every image is made by ImageBuilder in the test itself and served by MemoryDevice, whose log
// shows which extents the volume read and in what order. The sanitizer build proves that the walk
// never reads outside its buffer when records are damaged: each extent buffer is a heap block of
// exactly the rounded size, so a read past it lands in a red zone.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/Inspector.h"
#include "support/MemoryDevice.h"
#include "support/MountedVolume.h"

namespace {

using TarnAPI::CString;
typedef ImageBuilder::Dir Dir;
typedef MemoryDevice::ReadCall ReadCall;

// Every node of the tree below and including root.

// The detail fields that one directory record gives a node.
void ExpectDetails(const DirectoryEntry* entry, const IsoDate& date, dword extent, uint64_t size,
                   bool isDirectory) {
  ASSERT_NE(nullptr, entry);
  SCOPED_TRACE("node " + NameOf(entry));
  ASSERT_TRUE(entry->hasDetail);
  ExpectDate(entry, date);
  EXPECT_EQ(extent, entry->extent);
  EXPECT_EQ(size, entry->size);
  EXPECT_EQ(isDirectory, entry->isDirectory);
}

class DirectoryTest : public MountedVolume {
 protected:
  ISO9660Inspector Inspect() { return ISO9660Inspector(iso_.get()); }
  DirectoryEntry* Root() { return Inspect().Root(); }
  // The tree node that path names, or null.
  DirectoryEntry* Node(const char* path) { return Inspect().Resolve(CString(path)); }
  bool Load(DirectoryEntry* entry) { return Inspect().LoadDetails(entry); }
  // The node that file lookup makes, owned by the test.
  std::unique_ptr<DirectoryEntry> Find(DirectoryEntry* directory, const char* name) {
    return std::unique_ptr<DirectoryEntry>(Inspect().FindFile(directory, CString(name)));
  }
  int Error() const { return iso_->GetLastError(); }
  const std::vector<ReadCall>& Reads() const { return device_->reads(); }
};

TEST_F(DirectoryTest, RootDetailsLoadAtOnceWithoutARead) {
  ImageBuilder b;
  b.Root().WithDate({99, 12, 31, 23, 59, 58, 0});
  b.AddDirectory(b.Root(), "DOCS");
  const Image image = b.Build();
  ASSERT_TRUE(Mount(image));

  EXPECT_TRUE(Load(Root()));
  EXPECT_TRUE(Reads().empty());
  EXPECT_EQ(".", NameOf(Root()));
  ExpectDetails(Root(), {99, 12, 31, 23, 59, 58, 0}, image.DirectorySector(b.Root()), 2048, true);
  EXPECT_EQ(ISO9660_ERROR_NONE, Error());
}

TEST_F(DirectoryTest, LoadingTwoLevelsDownReadsTheParentFirstAndFillsAllSiblings) {
  ImageBuilder b;
  Dir docs = b.AddDirectory(b.Root(), "DOCS").WithDate({101, 2, 3, 4, 5, 6, 0});
  Dir other = b.AddDirectory(b.Root(), "OTHER").WithDate({102, 3, 4, 5, 6, 7, 0});
  Dir a = b.AddDirectory(docs, "A").WithDate({103, 4, 5, 6, 7, 8, 0});
  b.AddFile(docs, "F.TXT;1", "file between the directories");
  Dir sub = b.AddDirectory(docs, "B").WithDate({104, 5, 6, 7, 8, 9, 0}).WithSize(2 * 2048);
  Dir c = b.AddDirectory(docs, "C").WithDate({105, 6, 7, 8, 9, 10, 0});
  b.AddDirectory(a, "DEEP");
  const Image image = b.Build();
  ASSERT_TRUE(Mount(image));

  DirectoryEntry* target = Node("DOCS/B");
  ASSERT_NE(nullptr, target);
  ASSERT_FALSE(target->hasDetail);
  ASSERT_FALSE(Node("DOCS")->hasDetail);
  EXPECT_TRUE(Load(target));

  // DOCS's details stand in the root's records, B's in DOCS's: first one, then the other.
  const std::vector<ReadCall> expected = {{image.DirectorySector(b.Root()), 2048},
                                          {image.DirectorySector(docs), 2048}};
  EXPECT_EQ(expected, Reads());

  struct {
    const char* path;
    Dir dir;
    IsoDate date;
  } filled[] = {
      {"DOCS", docs, {101, 2, 3, 4, 5, 6, 0}}, {"OTHER", other, {102, 3, 4, 5, 6, 7, 0}},
      {"DOCS/A", a, {103, 4, 5, 6, 7, 8, 0}},  {"DOCS/B", sub, {104, 5, 6, 7, 8, 9, 0}},
      {"DOCS/C", c, {105, 6, 7, 8, 9, 10, 0}},
  };
  for (const auto& f : filled) {
    SCOPED_TRACE(f.path);
    DirectoryEntry* node = Node(f.path);
    ExpectDetails(node, f.date, image.DirectorySector(f.dir), image.DirectorySize(f.dir), true);
    // The details name the node by its record's proper name, which is the path-table name here.
    EXPECT_EQ(std::string(f.path).substr(std::string(f.path).rfind('/') + 1), NameOf(node));
  }
  // One pass serves only the children of the directory it walked.
  EXPECT_FALSE(Node("DOCS/A/DEEP")->hasDetail);

  // Every sibling's details are there: loading them again reads nothing.
  device_->clearLog();
  for (const char* path : {"DOCS/A", "DOCS/C", "OTHER", "DOCS"}) EXPECT_TRUE(Load(Node(path)));
  EXPECT_TRUE(Reads().empty());
  EXPECT_EQ(ISO9660_ERROR_NONE, Error());
}

TEST_F(DirectoryTest, SubdirectoryRecordAtTheStartOfASecondSectorIsFound) {
  ImageBuilder b;
  Dir docs = b.AddDirectory(b.Root(), "DOCS");
  b.AddFile(docs, "A.TXT;1", "a");
  // The rest of the first sector is zeros after A.TXT's record.
  b.SkipToNextSector(docs);
  Dir sub = b.AddDirectory(docs, "SUB").WithDate({106, 7, 8, 9, 10, 11, 0});
  const Image image = b.Build();
  ASSERT_EQ(image.DirectoryOffset(docs) + 2048, image.RecordOffset(docs, "SUB"));
  ASSERT_EQ(2u * 2048, image.DirectorySize(docs));
  ASSERT_TRUE(Mount(image));

  EXPECT_TRUE(Load(Node("DOCS/SUB")));
  ExpectDetails(Node("DOCS/SUB"), {106, 7, 8, 9, 10, 11, 0}, image.DirectorySector(sub), 2048,
                true);
  const std::vector<ReadCall> expected = {{image.DirectorySector(b.Root()), 2048},
                                          {image.DirectorySector(docs), 2 * 2048}};
  EXPECT_EQ(expected, Reads());
}

TEST_F(DirectoryTest, SectorsThatBeginWithZeroAreSteppedOver) {
  struct {
    const char* layout;
    std::function<void(ImageBuilder*, Dir)> fill;
    dword sectors;
  } cases[] = {
      {"a whole sector of zeros between records",
       [](ImageBuilder* b, Dir docs) {
         b->AddFile(docs, "A.TXT;1", "a");
         b->SkipToNextSector(docs);
         b->SkipToNextSector(docs);
         b->AddDirectory(docs, "SUB");
         b->AddFile(docs, "B.TXT;1", "bee");
       },
       3},
      {"two sectors of zeros at the end of the extent",
       [](ImageBuilder* b, Dir docs) {
         b->AddDirectory(docs, "SUB");
         b->AddFile(docs, "B.TXT;1", "bee");
         docs.WithSize(3 * 2048);
       },
       3},
      {"a first sector that holds only the directory's own two records",
       [](ImageBuilder* b, Dir docs) {
         b->SkipToNextSector(docs);
         b->SkipToNextSector(docs);
         b->AddFile(docs, "B.TXT;1", "bee");
         b->AddDirectory(docs, "SUB");
       },
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    ImageBuilder b;
    Dir docs = b.AddDirectory(b.Root(), "DOCS");
    c.fill(&b, docs);
    const Image image = b.Build();
    ASSERT_EQ(c.sectors * 2048, image.DirectorySize(docs));
    ASSERT_TRUE(Mount(image));

    EXPECT_TRUE(Load(Node("DOCS/SUB")));
    EXPECT_TRUE(Node("DOCS/SUB")->hasDetail);
    EXPECT_TRUE(Node("DOCS/SUB")->isDirectory);
    std::unique_ptr<DirectoryEntry> file = Find(Node("DOCS"), "B.TXT");
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(image.ExtentOf(docs, "B.TXT;1"), file->extent);
    EXPECT_EQ(3u, file->size);
    // A name that no record bears walks the whole buffer and ends.
    EXPECT_EQ(nullptr, Find(Node("DOCS"), "MISSING"));
    EXPECT_EQ(ISO9660_ERROR_NONE, Error());
  }
}

TEST_F(DirectoryTest, DirectoryOfSizeZeroHoldsNoRecord) {
  ImageBuilder b;
  // The records are written, but the recorded size hides them.
  Dir docs = b.AddDirectory(b.Root(), "DOCS").WithSize(0);
  b.AddDirectory(docs, "SUB");
  b.AddFile(docs, "A.TXT;1", "a");
  const Image image = b.Build();
  ASSERT_TRUE(Mount(image));

  EXPECT_TRUE(Load(Node("DOCS/SUB")));
  ASSERT_TRUE(Node("DOCS")->hasDetail);
  EXPECT_EQ(0u, Node("DOCS")->size);
  EXPECT_FALSE(Node("DOCS/SUB")->hasDetail);
  EXPECT_EQ(nullptr, Find(Node("DOCS"), "A.TXT"));
  EXPECT_EQ(ISO9660_ERROR_NONE, Error());
  for (const ReadCall& call : Reads()) {
    EXPECT_FALSE(call.lba == image.DirectorySector(docs) && call.size != 0)
        << "read " << call.size << " bytes of an empty directory";
  }
}

TEST_F(DirectoryTest, FindFileMatchesProperNamesOfFileRecordsOnly) {
  ImageBuilder b;
  Dir root = b.Root();
  b.AddFile(root, "README.TXT;1", "read me").WithDate({105, 7, 4, 13, 5, 9, 0});
  b.AddFile(root, "NOEXT.;1", "no extension");
  b.AddFile(root, "A.TXT;1", "first");
  b.AddFile(root, "A.TXT;2", "second one");
  b.AddFile(root, "HIDDEN.TXT;1", "hidden").WithFlags(kFlagExistence);
  b.AddFile(root, "ASSOC.TXT;1", "associated").WithFlags(kFlagAssociatedFile);
  b.AddFile(root, "PART.TXT;1", "flagged as continued").WithFlags(kFlagLastRecord);
  b.AddFile(root, "EVERY.TXT;1", "all other bits")
      .WithFlags(kFlagExistence | kFlagAssociatedFile | kFlagRecord | kFlagProtection | 0x60);
  Dir docs = b.AddDirectory(root, "DOCS");
  b.AddFile(root, "LATE.TXT;1", "after the directory").WithDate({120, 1, 1, 0, 0, 0, 0});
  b.AddFile(docs, "README.TXT;1", "the other read me");
  b.AddDirectory(docs, "INNER");
  const Image image = b.Build();
  ASSERT_TRUE(Mount(image));

  const IsoDate plain = {100, 1, 2, 3, 4, 5, 0};
  struct {
    const char* directory;
    Dir dir;
    const char* name;
    const char* record;  // the record that must be found; null: none
    dword size;
    IsoDate date;
  } cases[] = {
      {".", root, "README.TXT", "README.TXT;1", 7, {105, 7, 4, 13, 5, 9, 0}},
      {".", root, "README.TXT;1", nullptr, 0, plain},
      {".", root, "readme.txt", nullptr, 0, plain},
      {".", root, "README.TX", nullptr, 0, plain},
      {".", root, "README.TXT ", nullptr, 0, plain},
      {".", root, "NOEXT", "NOEXT.;1", 12, plain},
      {".", root, "NOEXT.", nullptr, 0, plain},
      {".", root, "A.TXT", "A.TXT;1", 5, plain},
      {".", root, "A.TXT;2", nullptr, 0, plain},
      {".", root, "HIDDEN.TXT", "HIDDEN.TXT;1", 6, plain},
      {".", root, "ASSOC.TXT", "ASSOC.TXT;1", 10, plain},
      {".", root, "PART.TXT", "PART.TXT;1", 20, plain},
      {".", root, "EVERY.TXT", "EVERY.TXT;1", 14, plain},
      {".", root, "LATE.TXT", "LATE.TXT;1", 19, {120, 1, 1, 0, 0, 0, 0}},
      {".", root, "DOCS", nullptr, 0, plain},
      {".", root, ".", nullptr, 0, plain},
      {".", root, "..", nullptr, 0, plain},
      {".", root, "", nullptr, 0, plain},
      {"DOCS", docs, "README.TXT", "README.TXT;1", 17, plain},
      {"DOCS", docs, "INNER", nullptr, 0, plain},
      {"DOCS", docs, "A.TXT", nullptr, 0, plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " / \"" + c.name + "\"");
    std::unique_ptr<DirectoryEntry> found = Find(Node(c.directory), c.name);
    if (c.record == nullptr) {
      EXPECT_EQ(nullptr, found);
      continue;
    }
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(c.name, NameOf(found.get()));
    ExpectDetails(found.get(), c.date, image.ExtentOf(c.dir, c.record), c.size, false);
    EXPECT_EQ(0, found->children.size());
    EXPECT_EQ(0, found->sections.get_Length());
  }
  EXPECT_EQ(ISO9660_ERROR_NONE, Error());
}

TEST_F(DirectoryTest, EachLookupMakesANewNodeOutsideTheTree) {
  ImageBuilder b;
  Dir docs = b.AddDirectory(b.Root(), "DOCS");
  b.AddDirectory(docs, "SUB");
  b.AddFile(b.Root(), "README.TXT;1", "read me");
  b.AddFile(docs, "A.TXT;1", "a");
  const Image image = b.Build();
  ASSERT_TRUE(Mount(image));

  const int nodes = CountNodes(Root());
  std::vector<DirectoryEntry*> rootChildren;
  for (int i = 0; i < Root()->children.size(); ++i) rootChildren.push_back(Root()->children[i]);

  struct {
    const char* directory;
    const char* name;
  } cases[] = {{".", "README.TXT"}, {"DOCS", "A.TXT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DirectoryEntry> first = Find(Node(c.directory), c.name);
    std::unique_ptr<DirectoryEntry> second = Find(Node(c.directory), c.name);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->extent, second->extent);
    EXPECT_EQ(first->size, second->size);
    EXPECT_EQ(NameOf(first.get()), NameOf(second.get()));
    EXPECT_EQ(nodes, CountNodes(Root()));
    EXPECT_EQ(1, Node("DOCS")->children.size());
  }
  ASSERT_EQ(int(rootChildren.size()), Root()->children.size());
  for (size_t i = 0; i < rootChildren.size(); ++i) {
    EXPECT_EQ(rootChildren[i], Root()->children[int(i)]);
  }
}

TEST_F(DirectoryTest, ReadFailureGivesNothingAndCode2049) {
  ImageBuilder b;
  Dir docs = b.AddDirectory(b.Root(), "DOCS");
  b.AddDirectory(docs, "SUB");
  b.AddFile(b.Root(), "ROOT.TXT;1", "in the root");
  b.AddFile(docs, "A.TXT;1", "in docs");
  const Image image = b.Build();
  const dword rootSector = image.DirectorySector(b.Root());
  const dword docsSector = image.DirectorySector(docs);

  enum Operation { kFindInRoot, kFindInDocs, kLoadSub };
  struct {
    const char* what;
    Operation operation;
    dword failing;
    bool docsDetailed;  // afterwards
  } cases[] = {
      {"lookup in the root, root extent fails", kFindInRoot, rootSector, false},
      {"lookup in DOCS, the root extent with DOCS's record fails", kFindInDocs, rootSector, false},
      {"lookup in DOCS, DOCS's extent fails", kFindInDocs, docsSector, true},
      {"loading DOCS/SUB, the root extent fails", kLoadSub, rootSector, false},
      {"loading DOCS/SUB, DOCS's extent fails", kLoadSub, docsSector, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Mount(image));
    auto run = [&]() -> bool {
      switch (c.operation) {
        case kFindInRoot:
          return Find(Root(), "ROOT.TXT") != nullptr;
        case kFindInDocs:
          return Find(Node("DOCS"), "A.TXT") != nullptr;
        case kLoadSub:
          return Load(Node("DOCS/SUB"));
      }
      return false;
    };
    device_->failReadAt(c.failing);
    EXPECT_FALSE(run());
    EXPECT_EQ(ISO9660_ERROR_READ, Error());
    EXPECT_EQ(c.docsDetailed, Node("DOCS")->hasDetail);
    EXPECT_FALSE(Node("DOCS/SUB")->hasDetail);

    // A failed read leaves nothing behind that would stop a later attempt from reading again.
    device_->clearFailures();
    EXPECT_TRUE(run());
    if (c.operation != kFindInRoot) {
      EXPECT_TRUE(Node("DOCS")->hasDetail);
    }
    if (c.operation == kLoadSub) {
      EXPECT_TRUE(Node("DOCS/SUB")->hasDetail);
    }
  }
}

// Sound records of `bytes` bytes in all (0 or at least 36), to close a gap without a zero byte
// that would end the sector's records before the bytes behind the gap.
std::string Filler(size_t bytes) {
  std::string filler;
  while (bytes > 0) {
    const size_t length = bytes <= 254 ? bytes : std::min<size_t>(254, bytes - 36);
    std::string record(length, '\0');
    record[0] = static_cast<char>(length);
    record[32] = 3;
    record.replace(33, 3, "P;1");
    filler += record;
    bytes -= length;
  }
  return filler;
}

TEST_F(DirectoryTest, DamagedRecordEndsItsSectorAndNothingIsReadOutsideTheBuffer) {
  // DOCS holds two sectors: BAD.TXT and AFTER.TXT in the first; NEXT.TXT, SUB and then records
  // without a gap up to a tail that ends exactly at the end of the extent buffer in the second.
  const std::string soundTail = ImageBuilder::DirectoryRecord("TAIL.TXT;1", 30, 4);  // 44 bytes
  std::string longTail = soundTail;
  longTail[0] = 60;  // past the end
  std::string nameTail = ImageBuilder::DirectoryRecord("TAILNAME.TXT;1", 30, 4).substr(0, 40);
  nameTail[0] = 40;  // fits in the buffer, but its 14 name bytes would not
  std::string cutTail = nameTail;
  cutTail[0] = 48;  // head inside, length and name past the end
  std::string headTail(20, '\0');
  headTail[0] = 34;  // a record head would run 13 bytes past the end

  struct {
    const char* what;
    int badLength;  // -1: BAD.TXT keeps its true length
    std::string tail;
    std::vector<const char*> found;
    std::vector<const char*> missing;
  } cases[] = {
      {"length below the head", 20, "", {"NEXT.TXT"}, {"BAD.TXT", "AFTER.TXT"}},
      {"length zero ends the sector", 0, "", {"NEXT.TXT"}, {"BAD.TXT", "AFTER.TXT"}},
      {"length one short of head and name", 33 + 9 - 1, "", {"NEXT.TXT"}, {"BAD.TXT", "AFTER.TXT"}},
      // A length that covers head and name and stays inside the buffer is believed, so the walk
      // jumps over AFTER.TXT into the zeros behind it.
      {"length too long but inside the buffer", 255, "", {"BAD.TXT", "NEXT.TXT"}, {"AFTER.TXT"}},
      // The walk does reach the tail: a sound record there is found.
      {"sound record at the end of the buffer",
       -1,
       soundTail,
       {"BAD.TXT", "AFTER.TXT", "NEXT.TXT", "TAIL.TXT"},
       {}},
      {"length past the end of the buffer",
       -1,
       longTail,
       {"BAD.TXT", "AFTER.TXT", "NEXT.TXT"},
       {"TAIL.TXT"}},
      {"name past the end of the buffer",
       -1,
       nameTail,
       {"BAD.TXT", "AFTER.TXT", "NEXT.TXT"},
       {"TAILNAME.TXT"}},
      {"length and name past the end of the buffer",
       -1,
       cutTail,
       {"BAD.TXT", "AFTER.TXT", "NEXT.TXT"},
       {"TAILNAME.TXT"}},
      {"head past the end of the buffer", -1, headTail, {"BAD.TXT", "AFTER.TXT", "NEXT.TXT"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto describe = [&c](ImageBuilder* b, const std::string& filler) {
      Dir docs = b->AddDirectory(b->Root(), "DOCS");
      ImageBuilder::Record bad = b->AddFile(docs, "BAD.TXT;1", "bad");
      if (c.badLength >= 0) bad.WithLength(byte(c.badLength));
      b->AddFile(docs, "AFTER.TXT;1", "after");
      b->SkipToNextSector(docs);
      b->AddFile(docs, "NEXT.TXT;1", "next");
      b->AddDirectory(docs, "SUB").WithDate({108, 9, 10, 11, 12, 13, 0});
      if (!c.tail.empty()) {
        b->AddRawBytes(docs, filler);
        b->AddRawBytes(docs, c.tail);
      }
      return docs;
    };
    // Where SUB's record ends, so that the filler closes the gap up to the tail.
    ImageBuilder plainBuilder;
    const Dir plainDocs = describe(&plainBuilder, "");
    const Image plain = plainBuilder.Build();
    const uint64_t sub = plain.RecordOffset(plainDocs, "SUB");
    const size_t used = size_t(sub - plain.DirectoryOffset(plainDocs) + plain.Peek(sub));

    ImageBuilder b;
    const Dir docs = describe(&b, Filler(2 * 2048 - c.tail.size() - used));
    const Image image = b.Build();
    ASSERT_EQ(2u * 2048, image.DirectorySize(docs));
    ASSERT_TRUE(Mount(image));

    EXPECT_TRUE(Load(Node("DOCS/SUB")));
    ASSERT_TRUE(Node("DOCS/SUB")->hasDetail);
    EXPECT_EQ(2008, Node("DOCS/SUB")->year);
    for (const char* name : c.found) {
      SCOPED_TRACE(name);
      std::unique_ptr<DirectoryEntry> file = Find(Node("DOCS"), name);
      ASSERT_NE(nullptr, file);
      EXPECT_EQ(image.ExtentOf(docs, std::string(name) + ";1"), file->extent);
    }
    for (const char* name : c.missing) {
      SCOPED_TRACE(name);
      EXPECT_EQ(nullptr, Find(Node("DOCS"), name));
    }
    EXPECT_EQ(ISO9660_ERROR_NONE, Error());
  }
}

TEST_F(DirectoryTest, ChildThatNoRecordNamesDoesNotReadItsParentAgain) {
  ImageBuilder b;
  Dir docs = b.AddDirectory(b.Root(), "DOCS");
  Dir ghost = b.AddDirectory(docs, "GHOST").WithoutParentRecord();
  b.AddDirectory(docs, "SIB").WithDate({109, 1, 1, 1, 1, 1, 0});
  b.AddDirectory(ghost, "DEEP");
  b.AddFile(ghost, "IN.TXT;1", "in the ghost");
  const Image image = b.Build();
  ASSERT_TRUE(Mount(image));

  EXPECT_TRUE(Load(Node("DOCS/GHOST")));
  EXPECT_FALSE(Node("DOCS/GHOST")->hasDetail);
  EXPECT_TRUE(Node("DOCS/SIB")->hasDetail);
  const std::vector<ReadCall> first = {{image.DirectorySector(b.Root()), 2048},
                                       {image.DirectorySector(docs), 2048}};
  EXPECT_EQ(first, Reads());

  // DOCS's records were all seen once; none of them will name GHOST on a second look.
  device_->clearLog();
  EXPECT_TRUE(Load(Node("DOCS/GHOST")));
  EXPECT_TRUE(Load(Node("DOCS/GHOST/DEEP")));
  EXPECT_EQ(nullptr, Find(Node("DOCS/GHOST"), "IN.TXT"));
  EXPECT_TRUE(Reads().empty());
  EXPECT_FALSE(Node("DOCS/GHOST")->hasDetail);
  EXPECT_FALSE(Node("DOCS/GHOST/DEEP")->hasDetail);
  EXPECT_EQ(ISO9660_ERROR_NONE, Error());
}

}  // namespace
