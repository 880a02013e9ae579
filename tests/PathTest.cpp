// Path resolution and directory listing: how a path walks the tree, what a listing returns and in
// which order, and how listings grow the tree. The wide-directory test repeats the semantics of
// the small cases in a directory of thousands of entries, where names are found through an index
// instead of a search; its results must be those of the small directory in every respect: order,
// repeated nodes and which node a name finds first.
#include <cstdio>
#include <map>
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
typedef std::vector<DirectoryEntry*> Nodes;

std::vector<std::string> Names(const Nodes& nodes) {
  std::vector<std::string> names;
  for (const DirectoryEntry* node : nodes) names.push_back(NameOf(node));
  return names;
}

Nodes Children(const DirectoryEntry* directory) {
  Nodes children;
  for (int i = 0; i < directory->children.size(); ++i) children.push_back(directory->children[i]);
  return children;
}

class PathTest : public MountedVolume {
 protected:
  // The listing of path, as plain pointers in result order.
  Nodes List(const char* path) {
    System::Array<DirectoryEntry*> entries = iso_->GetFileSystemEntries(CString(path));
    Nodes nodes;
    for (int i = 0; i < entries.get_Length(); ++i) nodes.push_back(entries[i]);
    return nodes;
  }
  DirectoryEntry* Node(const char* path) {
    return ISO9660Inspector(iso_.get()).Resolve(CString(path));
  }
  DirectoryEntry* Node(const std::string& path) { return Node(path.c_str()); }
  DirectoryEntry* Root() { return ISO9660Inspector(iso_.get()).Root(); }
  int Error() const { return iso_->GetLastError(); }
  const std::vector<ReadCall>& Reads() const { return device_->reads(); }
};

TEST_F(PathTest, DotAndDotDotListTheRootStartingWithItsOwnRecords) {
  const IsoDate selfDate = {110, 1, 2, 3, 4, 5, 0};
  const IsoDate parentDate = {111, 6, 7, 8, 9, 10, 0};
  ImageBuilder b;
  b.AddDirectory(b.Root(), "DOCS");
  b.AddFile(b.Root(), "A.TXT;1", "a");
  b.AddDirectory(b.Root(), "SRC");
  Image image = b.Build();
  // The root's own two records get dates of their own, so that a node filled from the
  // descriptor's root record instead would show.
  image.SetRecordDate(image.RecordOffset(b.Root(), kSelfName), selfDate);
  image.SetRecordDate(image.RecordOffset(b.Root(), kParentName), parentDate);
  const dword rootSector = image.DirectorySector(b.Root());

  for (const char* first : {".", ".."}) {
    SCOPED_TRACE(std::string("first listed as ") + first);
    ASSERT_TRUE(Mount(image));
    const Nodes listed = List(first);
    EXPECT_EQ((std::vector<std::string>{".", "..", "DOCS", "A.TXT", "SRC"}), Names(listed));
    ASSERT_EQ(5u, listed.size());
    for (int i = 0; i < 2; ++i) {
      EXPECT_NE(Root(), listed[i]);
      EXPECT_TRUE(listed[i]->hasDetail);
      EXPECT_TRUE(listed[i]->isDirectory);
      EXPECT_EQ(rootSector, listed[i]->extent);
    }
    ExpectDate(listed[0], selfDate);
    ExpectDate(listed[1], parentDate);
    EXPECT_EQ(Node("DOCS"), listed[2]);
    EXPECT_EQ(Node("SRC"), listed[4]);
    EXPECT_EQ(listed, List(std::string(first) == "." ? ".." : "."));
  }
}

TEST_F(PathTest, PathsWithAnEmptyPieceListNothing) {
  ImageBuilder b;
  Dir docs = b.AddDirectory(b.Root(), "DOCS");
  b.AddDirectory(docs, "SUB");
  b.AddFile(docs, "A.TXT;1", "a");
  // Nothing stands before the ';', so the listing adds a node with an empty name.
  b.AddFile(docs, ";1", "nameless");
  ASSERT_TRUE(Mount(b.Build()));
  // A listing first, so that the tree also holds the nodes a listing adds.
  const Nodes listed = List("DOCS");
  ASSERT_EQ(5u, listed.size());
  ASSERT_EQ(0, listed[4]->name.getLength());
  device_->clearLog();

  const char* paths[] = {"",   "/",  "//",        "/DOCS",  "DOCS/",       "DOCS//SUB",
                         "/.", "./", "DOCS/SUB/", "DOCS//", "DOCS//A.TXT", "DOCS/./"};
  for (const char* path : paths) {
    SCOPED_TRACE(std::string("\"") + path + "\"");
    EXPECT_EQ(nullptr, Node(path));
    EXPECT_TRUE(List(path).empty());
  }
  SCOPED_TRACE("null path");
  EXPECT_EQ(nullptr, Node(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(List(nullptr).empty());
  EXPECT_TRUE(Reads().empty());
  EXPECT_EQ(ISO9660_ERROR_NONE, Error());
}

TEST_F(PathTest, DotPiecesMoveWithinAPathAndNamesMatchExactly) {
  ImageBuilder b;
  Dir dir = b.AddDirectory(b.Root(), "DIR");
  Dir sub = b.AddDirectory(dir, "SUB");
  b.AddFile(sub, "IN.TXT;1", "in");
  b.AddFile(b.Root(), "TOP.TXT;1", "top");
  ASSERT_TRUE(Mount(b.Build()));

  struct {
    const char* path;
    const char* same;  // a plain path to the same node; null: names nothing
  } cases[] = {
      {"DIR/..", "."},
      {"DIR/./SUB", "DIR/SUB"},
      {"DIR/../DIR/SUB", "DIR/SUB"},
      {"./DIR", "DIR"},
      {"DIR/SUB/../..", "."},
      {"..", "."},
      {"../DIR", "DIR"},
      {"../../DIR/SUB/.", "DIR/SUB"},
      {"dir", nullptr},
      {"Dir", nullptr},
      {"DIR/sub", nullptr},
      {"DI", nullptr},
      {"DIRX", nullptr},
      {"DIR/SUB/NONE", nullptr},
      {"DIR.", nullptr},
      {"DIR;1", nullptr},
      {"SUB", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.same == nullptr) {
      EXPECT_EQ(nullptr, Node(c.path));
      EXPECT_TRUE(List(c.path).empty());
      continue;
    }
    ASSERT_NE(nullptr, Node(c.same));
    EXPECT_EQ(Node(c.same), Node(c.path));
    const Nodes expected = List(c.same);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(expected, List(c.path));
  }
  EXPECT_EQ(ISO9660_ERROR_NONE, Error());
}

TEST_F(PathTest, FirstListingAddsNodesAfterThePathTableSubdirectories) {
  ImageBuilder b;
  Dir dir = b.AddDirectory(b.Root(), "DIR");
  b.AddFile(dir, "A.TXT;1", "a");
  b.AddDirectory(dir, "SUB");
  ASSERT_TRUE(Mount(b.Build()));
  DirectoryEntry* directory = Node("DIR");
  DirectoryEntry* sub = Node("DIR/SUB");
  ASSERT_EQ((Nodes{sub}), Children(directory));

  const Nodes first = List("DIR");
  EXPECT_EQ((std::vector<std::string>{".", "..", "A.TXT", "SUB"}), Names(first));
  ASSERT_EQ(4u, first.size());
  EXPECT_EQ(sub, first[3]);
  const Nodes children = Children(directory);
  EXPECT_EQ((std::vector<std::string>{"SUB", ".", "..", "A.TXT"}), Names(children));
  EXPECT_EQ((Nodes{sub, first[0], first[1], first[2]}), children);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(directory, first[i]->parent);

  // The second listing finds every record's node and adds nothing.
  EXPECT_EQ(first, List("DIR"));
  EXPECT_EQ(children, Children(directory));
}

TEST_F(PathTest, ListedFileIsReachedByPathAndItsParentIsTheDirectory) {
  ImageBuilder b;
  Dir dir = b.AddDirectory(b.Root(), "DIR");
  b.AddFile(dir, "A.TXT;1", "a");
  b.AddDirectory(dir, "SUB");
  ASSERT_TRUE(Mount(b.Build()));

  EXPECT_EQ(nullptr, Node("DIR/A.TXT"));
  EXPECT_TRUE(List("DIR/A.TXT").empty());
  const Nodes listed = List("DIR");
  ASSERT_EQ(4u, listed.size());

  EXPECT_EQ(listed[2], Node("DIR/A.TXT"));
  EXPECT_EQ(Node("DIR"), Node("DIR/A.TXT/.."));
  EXPECT_EQ(Node("DIR/SUB"), Node("DIR/A.TXT/../SUB"));
  // Resolution takes "." and ".." before any child, so the nodes a listing made for the "." and
  // ".." records are never reached.
  EXPECT_EQ(Node("DIR"), Node("DIR/."));
  EXPECT_EQ(Root(), Node("DIR/.."));
  EXPECT_EQ(ISO9660_ERROR_NONE, Error());
}

TEST_F(PathTest, PathToAFileNodeListsNothing) {
  ImageBuilder b;
  Dir dir = b.AddDirectory(b.Root(), "DIR");
  // The file's bytes would read as directory records if the listing took it for a directory.
  const std::string records = ImageBuilder::DirectoryRecord(kSelfName, 30, 2048, kFlagDirectory) +
                              ImageBuilder::DirectoryRecord("X.TXT;1", 30, 1);
  b.AddFile(dir, "A.TXT;1", records);
  ASSERT_TRUE(Mount(b.Build()));
  ASSERT_EQ(3u, List("DIR").size());
  const int nodes = CountNodes(Root());

  for (const char* path : {"DIR/A.TXT", "DIR/A.TXT/.", "DIR/./A.TXT"}) {
    SCOPED_TRACE(path);
    ASSERT_NE(nullptr, Node(path));
    EXPECT_TRUE(List(path).empty());
  }
  EXPECT_EQ(nodes, CountNodes(Root()));
  EXPECT_EQ(0, Node("DIR/A.TXT")->children.size());
  EXPECT_EQ(ISO9660_ERROR_NONE, Error());
}

TEST_F(PathTest, RecordsWithOneProperNameListOneNodeFilledFromTheFirst) {
  const char* seconds[] = {"A.TXT;2", "A.TXT", "A.TXT.;1", "A.TXT;"};
  for (const char* second : seconds) {
    SCOPED_TRACE(second);
    ImageBuilder b;
    Dir dir = b.AddDirectory(b.Root(), "DIR");
    b.AddFile(dir, "A.TXT;1", "one").WithDate({112, 1, 1, 1, 1, 1, 0});
    b.AddFile(dir, "B.TXT;1", "between");
    b.AddFile(dir, second, "second!").WithDate({113, 2, 2, 2, 2, 2, 0});
    const Image image = b.Build();
    ASSERT_TRUE(Mount(image));

    const Nodes listed = List("DIR");
    EXPECT_EQ((std::vector<std::string>{".", "..", "A.TXT", "B.TXT", "A.TXT"}), Names(listed));
    ASSERT_EQ(5u, listed.size());
    EXPECT_EQ(listed[2], listed[4]);
    EXPECT_EQ(3u, listed[2]->size);
    EXPECT_EQ(image.ExtentOf(dir, "A.TXT;1"), listed[2]->extent);
    ExpectDate(listed[2], {112, 1, 1, 1, 1, 1, 0});
    EXPECT_EQ(4, Node("DIR")->children.size());
    EXPECT_EQ(listed, List("DIR"));
  }
}

TEST_F(PathTest, SubdirectoryAndFileWithOneNameListAsTheSubdirectory) {
  for (bool fileFirst : {false, true}) {
    SCOPED_TRACE(fileFirst ? "file record first" : "directory record first");
    ImageBuilder b;
    Dir dir = b.AddDirectory(b.Root(), "DIR");
    if (fileFirst) b.AddFile(dir, "X;1", "the file").WithDate({114, 3, 3, 3, 3, 3, 0});
    Dir x = b.AddDirectory(dir, "X").WithDate({115, 4, 4, 4, 4, 4, 0});
    if (!fileFirst) b.AddFile(dir, "X;1", "the file").WithDate({114, 3, 3, 3, 3, 3, 0});
    b.AddFile(x, "IN.TXT;1", "in");
    const Image image = b.Build();
    ASSERT_TRUE(Mount(image));
    DirectoryEntry* node = Node("DIR/X");

    const Nodes listed = List("DIR");
    EXPECT_EQ((std::vector<std::string>{".", "..", "X", "X"}), Names(listed));
    ASSERT_EQ(4u, listed.size());
    EXPECT_EQ(node, listed[2]);
    EXPECT_EQ(node, listed[3]);
    EXPECT_TRUE(node->isDirectory);
    EXPECT_EQ(image.DirectorySector(x), node->extent);
    ExpectDate(node, {115, 4, 4, 4, 4, 4, 0});
    EXPECT_EQ(3, Node("DIR")->children.size());
    EXPECT_EQ((std::vector<std::string>{".", "..", "IN.TXT"}), Names(List("DIR/X")));
  }
}

TEST_F(PathTest, DetailLoadingFillsEveryNamedChildAndTheLastRecordWins) {
  ImageBuilder b;
  Dir dir = b.AddDirectory(b.Root(), "DIR");
  Dir sub = b.AddDirectory(dir, "SUB").WithDate({116, 1, 1, 1, 1, 1, 0});
  // Two path-table directories with one name: every record of that name fills both.
  b.AddDirectory(dir, "T").WithDate({117, 2, 2, 2, 2, 2, 0});
  Dir secondT = b.AddDirectory(dir, "T").WithDate({118, 3, 3, 3, 3, 3, 0});
  b.AddFile(dir, "F.TXT;1", "f");
  // A second record for SUB, later in the extent, with another date and size.
  b.AddRawBytes(
      dir, ImageBuilder::DirectoryRecord("SUB", 0, 2048, kFlagDirectory, {119, 4, 4, 4, 4, 4, 0}));
  Image image = b.Build();
  const uint64_t again = image.RecordOffset(dir, "SUB", 1);
  image.SetRecordExtent(again, image.DirectorySector(sub));
  image.SetRecordSize(again, 4096);
  ASSERT_TRUE(Mount(image));

  const Nodes subdirectories = Children(Node("DIR"));
  ASSERT_EQ((std::vector<std::string>{"SUB", "T", "T"}), Names(subdirectories));
  EXPECT_TRUE(ISO9660Inspector(iso_.get()).LoadDetails(subdirectories[0]));
  for (DirectoryEntry* node : subdirectories) EXPECT_TRUE(node->hasDetail);
  ExpectDate(subdirectories[0], {119, 4, 4, 4, 4, 4, 0});
  EXPECT_EQ(4096u, subdirectories[0]->size);
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    ExpectDate(subdirectories[i], {118, 3, 3, 3, 3, 3, 0});
    EXPECT_EQ(image.DirectorySector(secondT), subdirectories[i]->extent);
  }

  // The listing meets both SUB records and both T records; each finds the first node of its name
  // and leaves its details as loading left them.
  const Nodes listed = List("DIR");
  EXPECT_EQ((std::vector<std::string>{".", "..", "SUB", "T", "T", "F.TXT", "SUB"}), Names(listed));
  ASSERT_EQ(7u, listed.size());
  EXPECT_EQ(subdirectories[0], listed[2]);
  EXPECT_EQ(subdirectories[0], listed[6]);
  EXPECT_EQ(subdirectories[1], listed[3]);
  EXPECT_EQ(subdirectories[1], listed[4]);
  ExpectDate(subdirectories[0], {119, 4, 4, 4, 4, 4, 0});
  EXPECT_EQ(subdirectories[1], Node("DIR/T"));
}

TEST_F(PathTest, FirstListingGivesEverySubdirectoryItsDetailsWithOneExtraRead) {
  ImageBuilder b;
  Dir dir = b.AddDirectory(b.Root(), "DIR");
  struct {
    const char* name;
    IsoDate date;
    dword size;
  } subdirectories[] = {{"S1", {120, 1, 2, 3, 4, 5, 0}, 2 * 2048},
                        {"S2", {121, 2, 3, 4, 5, 6, 0}, 2048},
                        {"S3", {122, 3, 4, 5, 6, 7, 0}, 3 * 2048}};
  std::vector<Dir> dirs;
  for (const auto& s : subdirectories) {
    dirs.push_back(b.AddDirectory(dir, s.name).WithDate(s.date).WithSize(s.size));
    b.AddFile(dir, std::string("F") + s.name + ".TXT;1", "file");
  }
  b.AddDirectory(dirs[0], "DEEP");
  const Image image = b.Build();
  ASSERT_TRUE(Mount(image));

  EXPECT_EQ(8u, List("DIR").size());
  // The root's records for DIR, DIR's records for the listing, and one more pass over them for
  // the subdirectories' details.
  const std::vector<ReadCall> expected = {{image.DirectorySector(b.Root()), 2048},
                                          {image.DirectorySector(dir), 2048},
                                          {image.DirectorySector(dir), 2048}};
  EXPECT_EQ(expected, Reads());
  for (size_t i = 0; i < dirs.size(); ++i) {
    SCOPED_TRACE(subdirectories[i].name);
    DirectoryEntry* node = Node(std::string("DIR/") + subdirectories[i].name);
    ASSERT_TRUE(node->hasDetail);
    EXPECT_TRUE(node->isDirectory);
    EXPECT_EQ(subdirectories[i].size, node->size);
    EXPECT_EQ(image.DirectorySector(dirs[i]), node->extent);
    ExpectDate(node, subdirectories[i].date);
  }
  // None of them was listed itself.
  EXPECT_EQ((std::vector<std::string>{"DEEP"}), Names(Children(Node("DIR/S1"))));
  EXPECT_FALSE(Node("DIR/S1/DEEP")->hasDetail);
  EXPECT_EQ(0, Node("DIR/S2")->children.size());
}

TEST_F(PathTest, ListedSubdirectoryCarriesDetailsEvenWhenLoadingGivesNone) {
  const IsoDate date = {123, 5, 6, 7, 8, 9, 0};
  struct {
    const char* what;
    bool renamedRecord;  // X's record in DIR is "X.;1", which no raw-name comparison matches
    int failingRead;     // index in the device's log after mounting; -1: none
    int error;
  } cases[] = {
      {"the record names it only after clean-up", true, -1, ISO9660_ERROR_NONE},
      // Reads: the root's records for DIR, DIR's records for the listing, DIR's records again
      // for the subdirectory's details.
      {"the second pass over the directory fails", false, 2, ISO9660_ERROR_READ},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    Dir dir = b.AddDirectory(b.Root(), "DIR");
    Dir x = b.AddDirectory(dir, "X").WithDate(date).WithSize(2 * 2048);
    if (c.renamedRecord) {
      x.WithoutParentRecord();
      b.AddRawBytes(dir, ImageBuilder::DirectoryRecord("X.;1", 0, 2 * 2048, kFlagDirectory, date));
    }
    b.AddFile(dir, "F.TXT;1", "f");
    b.AddFile(x, "IN.TXT;1", "in");
    Image image = b.Build();
    if (c.renamedRecord) {
      image.SetRecordExtent(image.RecordOffset(dir, "X.;1"), image.DirectorySector(x));
    }
    ASSERT_TRUE(Mount(image));
    if (c.failingRead >= 0) device_->failReadNumber(c.failingRead);
    DirectoryEntry* node = Node("DIR/X");

    const Nodes listed = List("DIR");
    EXPECT_EQ((std::vector<std::string>{".", "..", "X", "F.TXT"}), Names(listed));
    ASSERT_EQ(4u, listed.size());
    EXPECT_EQ(node, listed[2]);
    ASSERT_TRUE(node->hasDetail);
    EXPECT_TRUE(node->isDirectory);
    EXPECT_EQ(image.DirectorySector(x), node->extent);
    EXPECT_EQ(2u * 2048, node->size);
    ExpectDate(node, date);
    EXPECT_EQ(c.error, Error());
    device_->clearFailures();
    EXPECT_EQ(node, Node("DIR/X"));
    EXPECT_EQ((std::vector<std::string>{".", "..", "IN.TXT"}), Names(List("DIR/X")));
  }
}

// Records are usually sorted by name, and a listing leans on that; these directories are not,
// or details filled during the listing rename a node it has added. Each case runs with a few
// path-table subdirectories and with more than eight, where names are found through an index.
TEST_F(PathTest, UnsortedRecordsAndRenamesDuringAListingFindTheFirstNodeOfEachName) {
  struct File {
    const char* record;
    dword size;
  };
  struct {
    const char* what;
    std::vector<File> before;  // file records before the subdirectory SUB's record
    std::vector<File> after;
    std::vector<std::string> names;  // the listing's names after SUB's, read once it is done
    std::vector<int> sameAs;         // for each of them: the earlier listed index it repeats, or -1
    std::vector<dword> sizes;        // for each of them that is a file: its size after the listing
  } cases[] = {
      {"names out of order",
       {{"C.TXT;1", 1}, {"A.TXT;1", 2}},
       {{"C.TXT;2", 3}, {"B.TXT;1", 4}, {"A.TXT;2", 5}},
       {"C.TXT", "A.TXT", "SUB", "C.TXT", "B.TXT", "A.TXT"},
       {-1, -1, -1, 2, -1, 3},
       {1, 2, 0, 1, 4, 2}},
      // SUB's details come from a pass over the records, which gives "A." (from "A..") the
      // details and the name of the record "A.": it is then "A", and "A..;2" adds a node "A.".
      {"a listed node renamed by the details of SUB",
       {{"A..", 1}},
       {{"A..;2", 2}, {"A.", 3}},
       {"A", "SUB", "A.", "A"},
       {-1, -1, -1, 2},
       {3, 0, 2, 3}},
  };
  for (int subdirectories : {1, 12}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(subdirectories) + " subdirectories");
      ImageBuilder b;
      Dir dir = b.AddDirectory(b.Root(), "DIR");
      for (const File& file : c.before) b.AddFile(dir, file.record, std::string(file.size, 'x'));
      Dir sub = b.AddDirectory(dir, "SUB");
      for (const File& file : c.after) b.AddFile(dir, file.record, std::string(file.size, 'x'));
      for (int i = 1; i < subdirectories; ++i) b.AddDirectory(dir, "Z" + std::to_string(i));
      const Image image = b.Build();
      ASSERT_TRUE(Mount(image));
      const Nodes pathTable = Children(Node("DIR"));
      ASSERT_EQ(size_t(subdirectories), pathTable.size());

      const Nodes listed = List("DIR");
      ASSERT_EQ(c.names.size() + size_t(subdirectories) + 1, listed.size());
      std::vector<std::string> names = Names(listed);
      EXPECT_EQ(c.names, std::vector<std::string>(names.begin() + 2,
                                                  names.begin() + 2 + long(c.names.size())));
      Nodes added = {listed[0], listed[1]};
      for (size_t i = 0; i < c.names.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 2));
        DirectoryEntry* node = listed[i + 2];
        if (c.names[i] == "SUB") {
          EXPECT_EQ(pathTable[0], node);
          EXPECT_EQ(image.DirectorySector(sub), node->extent);
          continue;
        }
        if (c.sameAs[i] >= 0) {
          EXPECT_EQ(listed[size_t(c.sameAs[i])], node);
        } else {
          for (DirectoryEntry* other : added) EXPECT_NE(other, node);
          added.push_back(node);
        }
        EXPECT_EQ(c.sizes[i], node->size);
      }
      Nodes children = pathTable;
      children.insert(children.end(), added.begin(), added.end());
      EXPECT_EQ(children, Children(Node("DIR")));
      for (size_t i = 2; i < added.size(); ++i) {
        EXPECT_EQ(added[i], Node("DIR/" + NameOf(added[i])));
      }
      // Listing again adds nothing; "A.." now finds the node named "A." (no rename happens).
      const Nodes again = List("DIR");
      EXPECT_EQ(children, Children(Node("DIR")));
      ASSERT_EQ(listed.size(), again.size());
      for (size_t i = 2; i < again.size(); ++i) {
        EXPECT_EQ(again[i], Node("DIR/" + NameOf(again[i]))) << i;
      }
      EXPECT_EQ(ISO9660_ERROR_NONE, Error());
    }
  }
}

// A directory's records for the wide-directory test, with the node each one must list as: the
// same key means the same node. Subdirectory keys are "d<n>" for the n-th path-table subdirectory.
struct Layout {
  std::vector<std::string> keys;
  std::vector<std::string> names;              // display names
  std::map<std::string, dword> sizes;          // file key -> size of its first record
  std::vector<std::string> subdirectoryNames;  // as in the path table
  std::vector<Dir> subdirectories;
};

// Fills dir with `files` files and `subdirectoryCount` subdirectories (at least four), and
// the cases that make names meet: a file with two versions every hundred files, a file whose
// proper name is a subdirectory's, two subdirectories of one name, and a subdirectory whose record
// name loses its trailing '.' when its details are filled.
Layout Fill(ImageBuilder* b, Dir dir, int files, int subdirectoryCount) {
  Layout layout;
  layout.keys = {".", ".."};
  layout.names = {".", ".."};
  auto addSubdirectory = [&](const std::string& name, int key, const std::string& display) {
    layout.subdirectories.push_back(b->AddDirectory(dir, name));
    layout.subdirectoryNames.push_back(name);
    layout.keys.push_back("d" + std::to_string(key));
    layout.names.push_back(display);
  };
  // The first found subdirectory's details make one pass over the directory's records, which
  // renames "R." to "R" before the walk reaches R.'s record.
  addSubdirectory("S00", 0, "S00");
  b->AddFile(dir, "S00;1", "a file named like a directory");
  layout.keys.push_back("d0");
  layout.names.push_back("S00");
  addSubdirectory("R.", 1, "R");
  addSubdirectory("T", 2, "T");
  // The second T is listed as the first, for both T records.
  layout.subdirectories.push_back(b->AddDirectory(dir, "T"));
  layout.subdirectoryNames.push_back("T");
  layout.keys.push_back("d2");
  layout.names.push_back("T");

  int nextSubdirectory = 4;
  const int spacing = files / (subdirectoryCount - 3) + 1;
  for (int i = 0; i < files; ++i) {
    if (i % spacing == spacing - 1 && nextSubdirectory < subdirectoryCount) {
      char name[16];
      std::snprintf(name, sizeof name, "S%02d", nextSubdirectory);
      addSubdirectory(name, nextSubdirectory, name);
      ++nextSubdirectory;
    }
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    const std::string key = std::string("f") + name;
    const dword size = dword(i % 7 + 1);
    b->AddFile(dir, std::string(name) + ";1", std::string(size, 'x'));
    layout.sizes[key] = size;
    layout.keys.push_back(key);
    layout.names.push_back(name);
    if (i % 100 == 0) {
      b->AddFile(dir, std::string(name) + ";2", "the second version");
      layout.keys.push_back(key);
      layout.names.push_back(name);
    }
  }
  while (nextSubdirectory < subdirectoryCount) {
    char name[16];
    std::snprintf(name, sizeof name, "S%02d", nextSubdirectory);
    addSubdirectory(name, nextSubdirectory, name);
    ++nextSubdirectory;
  }
  return layout;
}

TEST_F(PathTest, WideDirectoryListsExactlyLikeASmallOne) {
  struct {
    const char* what;
    int files;
    int subdirectories;
  } cases[] = {
      // Seven children at most: every name is found by a search of the list.
      {"small", 1, 4},
      // Thousands of children: names are found through the index.
      {"wide", 3000, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    Dir dir = b.AddDirectory(b.Root(), "DIR");
    const Layout layout = Fill(&b, dir, c.files, c.subdirectories);
    const Image image = b.Build();
    ASSERT_TRUE(Mount(image));
    DirectoryEntry* directory = Node("DIR");
    const Nodes pathTable = Children(directory);
    ASSERT_EQ(layout.subdirectoryNames, Names(pathTable));
    ASSERT_EQ(pathTable[1], Node("DIR/R."));

    const Nodes listed = List("DIR");
    ASSERT_EQ(layout.keys.size(), listed.size());
    EXPECT_EQ(layout.names, Names(listed));

    // One node per key, in the order the keys first appear; subdirectories are the path-table
    // nodes.
    std::map<std::string, DirectoryEntry*> byKey;
    std::map<DirectoryEntry*, std::string> keyOf;
    Nodes added;
    for (size_t i = 0; i < listed.size(); ++i) {
      const std::string& key = layout.keys[i];
      auto known = byKey.find(key);
      if (known != byKey.end()) {
        ASSERT_EQ(known->second, listed[i]) << "record " << i << " (" << key << ")";
        continue;
      }
      ASSERT_EQ(0u, keyOf.count(listed[i]))
          << "record " << i << " (" << key << ") lists the " << keyOf[listed[i]] << " node";
      byKey[key] = listed[i];
      keyOf[listed[i]] = key;
      if (key[0] == 'd') {
        EXPECT_EQ(pathTable[size_t(std::stoi(key.substr(1)))], listed[i]) << key;
      } else {
        added.push_back(listed[i]);
      }
    }
    Nodes children = pathTable;
    children.insert(children.end(), added.begin(), added.end());
    EXPECT_EQ(children, Children(directory));

    for (DirectoryEntry* node : listed) ASSERT_TRUE(node->hasDetail) << NameOf(node);
    for (const auto& file : layout.sizes) {
      EXPECT_EQ(file.second, byKey[file.first]->size) << file.first;
      EXPECT_FALSE(byKey[file.first]->isDirectory) << file.first;
    }
    for (size_t i = 0; i < pathTable.size(); ++i) {
      EXPECT_TRUE(pathTable[i]->isDirectory) << i;
      // Both T nodes carry the details of the last T record, which is the second T's.
      const Dir recordOf = i == 2 ? layout.subdirectories[3] : layout.subdirectories[i];
      EXPECT_EQ(image.DirectorySector(recordOf), pathTable[i]->extent) << i;
    }

    // Resolution finds the first node of each name, "R" now rather than "R.".
    EXPECT_EQ(pathTable[1], Node("DIR/R"));
    EXPECT_EQ(nullptr, Node("DIR/R."));
    EXPECT_EQ(pathTable[2], Node("DIR/T"));
    EXPECT_EQ(pathTable[0], Node("DIR/S00"));
    for (size_t i = 2; i < listed.size(); ++i) {
      ASSERT_EQ(listed[i], Node("DIR/" + layout.names[i])) << layout.names[i];
    }
    EXPECT_EQ(directory, Node("DIR/F0000.TXT/.."));
    EXPECT_EQ(nullptr, Node("DIR/f0000.txt"));

    // A second listing: the same nodes, the same order, nothing added.
    EXPECT_EQ(listed, List("DIR"));
    EXPECT_EQ(children, Children(directory));
    EXPECT_EQ(ISO9660_ERROR_NONE, Error());
  }
}

}  // namespace

TEST_F(PathTest, EveryFailedLookupReportsItsOwnFailureEvenWithTheSameCodeAsBefore) {
  // The volume's code is never cleared, so a second read error leaves it as the first one left
  // it; each operation says for itself whether it failed.
  ImageBuilder b;
  ImageBuilder::Dir docs = b.AddDirectory(b.Root(), "DOCS");
  b.AddFile(docs, "A.TXT;1", "in docs");
  b.AddFile(b.Root(), "ROOT.TXT;1", "in the root");
  const Image image = b.Build();
  ASSERT_TRUE(Mount(image));
  device_->failReadAt(image.DirectorySector(docs));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    bool failed = false;
    EXPECT_EQ(0, iso_->GetFileSystemEntries(CString("DOCS"), &failed).get_Length());
    EXPECT_TRUE(failed);
    failed = false;
    EXPECT_EQ(nullptr, iso_->GetFile(CString("DOCS/A.TXT"), &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(ISO9660_ERROR_READ, iso_->GetLastError());
  }
  // What can be read is no failure, and neither is a name that is not there.
  bool failed = true;
  EXPECT_EQ(4, iso_->GetFileSystemEntries(CString("."), &failed).get_Length());
  EXPECT_FALSE(failed);
  failed = true;
  EXPECT_EQ(0, iso_->GetFileSystemEntries(CString("NOWHERE"), &failed).get_Length());
  EXPECT_FALSE(failed);
  failed = true;
  EXPECT_EQ(nullptr, iso_->GetFile(CString("MISSING.TXT"), &failed));
  EXPECT_FALSE(failed);
  failed = true;
  File* file = iso_->GetFile(CString("ROOT.TXT"), &failed);
  EXPECT_NE(nullptr, file);
  EXPECT_FALSE(failed);
  delete file;
}
