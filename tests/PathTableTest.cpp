// Tests of the directory tree that Initialize() builds from the little-endian path table: record
// decoding, linking by parent number, the root's details from the primary descriptor, how damaged
// tables are survived, the detail fill from one directory record, the name clean-up, release and
// the diagnostic printer.
//
// The damaged tables are meant to run under the sanitizer build too: the tree must stay free of
// cycles, nothing may be read outside the table, and records that end up linked nowhere must be
// released (LeakSanitizer reports any that are not when the test program ends).
#include <climits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/Inspector.h"
#include "support/MemoryDevice.h"

namespace {

using TarnAPI::CString;

std::string Name(const CString& name) {
  const char* text = name;
  return text != nullptr ? std::string(text, size_t(name.getLength())) : std::string("(null)");
}

// The tree below entry, written as name[child,child[grandchild]]. Walks with a stack of its own
// and gives up (with a failure) on a node it meets twice, so a cyclic tree cannot hang the test.
std::string Shape(DirectoryEntry* entry) {
  std::string out;
  std::set<DirectoryEntry*> seen;
  // Each item is a node to write, or null for a closing bracket; `comma` marks a later sibling.
  std::vector<std::pair<DirectoryEntry*, bool>> pending(1, std::make_pair(entry, false));
  while (!pending.empty()) {
    std::pair<DirectoryEntry*, bool> item = pending.back();
    pending.pop_back();
    if (item.first == nullptr) {
      out += "]";
      continue;
    }
    if (!seen.insert(item.first).second) {
      ADD_FAILURE() << "node met twice: " << Name(item.first->name);
      return out + "<cycle>";
    }
    if (item.second) out += ",";
    out += Name(item.first->name);
    const int count = item.first->children.size();
    if (count == 0) continue;
    out += "[";
    pending.push_back(std::make_pair(nullptr, false));
    for (int i = count - 1; i >= 0; --i) {
      pending.push_back(std::make_pair(item.first->children[i], i > 0));
    }
  }
  return out;
}

// Every node below root is the parent of its children, so following `parent` from any node
// reaches the root; and no node is the root's parent but the root.
void ExpectLinksSound(DirectoryEntry* root) {
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(root, root->parent);
  std::vector<DirectoryEntry*> pending(1, root);
  std::set<DirectoryEntry*> seen;
  while (!pending.empty()) {
    DirectoryEntry* node = pending.back();
    pending.pop_back();
    ASSERT_TRUE(seen.insert(node).second) << "node reachable twice: " << Name(node->name);
    for (int i = 0; i < node->children.size(); ++i) {
      DirectoryEntry* child = node->children[i];
      ASSERT_NE(root, child) << "the root is a child of " << Name(node->name);
      EXPECT_EQ(node, child->parent) << Name(child->name);
      pending.push_back(child);
    }
  }
}

// One record of a hand-made path table; the extent does not matter to the tree.
std::string Rec(const std::string& name, word parent) {
  return ImageBuilder::PathTableRecord(name, 20, parent);
}

class PathTableTest : public testing::Test {
 protected:
  // Serves image and makes a volume on it, replacing the ones before; both live until the test
  // ends or the next call.
  MemoryDevice* Attach(const Image& image) {
    iso_.reset();
    device_.reset(new MemoryDevice(image));
    iso_.reset(new ISO9660(device_.get(), CString("", -1)));
    return device_.get();
  }
  // Attach() and Initialize().
  bool Mount(const Image& image) {
    Attach(image);
    return iso_->Initialize();
  }

  // An image whose little-endian path table is `table`, recorded with its own length.
  Image BuildTable(const std::string& table) {
    ImageBuilder b;
    b.SetPathTableL(table);
    return b.Build();
  }

  // The tree root, DOCS, SRC and IMG below DOCS: path-table records root, DOCS, SRC, IMG with
  // parent numbers 1, 1, 1, 2.
  Image BuildDocsSrcImg() {
    docs_ = builder_.AddDirectory(builder_.Root(), "DOCS");
    builder_.AddDirectory(builder_.Root(), "SRC");
    builder_.AddDirectory(docs_, "IMG");
    return builder_.Build();
  }

  DirectoryEntry* Root() { return ISO9660Inspector(iso_.get()).Root(); }
  int LastError() { return iso_->GetLastError(); }
  std::string Printed(DirectoryEntry* entry) {
    testing::internal::CaptureStdout();
    iso_->PrintDirectory(entry);
    return testing::internal::GetCapturedStdout();
  }

  ImageBuilder builder_;
  ImageBuilder::Dir docs_ = builder_.Root();
  std::unique_ptr<MemoryDevice> device_;
  std::unique_ptr<ISO9660> iso_;
};

TEST_F(PathTableTest, TenByteTableGivesRootAloneWithDescriptorDetails) {
  builder_.Root().WithDate({105, 7, 4, 13, 5, 9, 0});
  Image image = builder_.Build();
  ASSERT_EQ(10u, image.PathTableSize());
  // Only the descriptor's copy of the root record changes, so the details prove where they
  // came from: the root's own "." record still says otherwise.
  image.SetRecordDate(image.RootRecordOffset(), {110, 2, 3, 4, 5, 6, 0});
  image.SetRecordSize(image.RootRecordOffset(), 6144);
  ASSERT_TRUE(Mount(image));
  DirectoryEntry* root = Root();
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(".", Name(root->name));
  EXPECT_EQ(root, root->parent);
  EXPECT_EQ(0, root->children.size());
  EXPECT_TRUE(root->hasDetail);
  EXPECT_TRUE(root->isDirectory);
  EXPECT_EQ(1u, root->id);
  EXPECT_EQ(image.DirectorySector(builder_.Root()), root->extent);
  EXPECT_EQ(6144u, root->size);
  EXPECT_EQ(2010, root->year);
  EXPECT_EQ(2, root->month);
  EXPECT_EQ(3, root->day);
  EXPECT_EQ(4, root->hour);
  EXPECT_EQ(5, root->min);
  EXPECT_EQ(6, root->sec);
  EXPECT_EQ(ISO9660_ERROR_NONE, LastError());
  // The tree is built from the path table alone: nothing but the table is read after the scan.
  EXPECT_EQ((std::vector<MemoryDevice::ReadCall>{
                {16, 2048}, {17, 2048}, {image.PathTableLSector(), 2048}}),
            device_->reads());
}

TEST_F(PathTableTest, PathTableSizeDecidesWhetherAnyRecordIsFound) {
  // The builder's table holds the root record alone: 8 head bytes, the identifier byte 0 and a
  // fill byte.
  struct Case {
    dword size;
    bool ok;
    int code;
  };
  const Case cases[] = {
      {0, false, ISO9660_ERROR_PATH_TABLE_EMPTY},
      {5, false, ISO9660_ERROR_PATH_TABLE_EMPTY},  // head runs past the table
      {8, false, ISO9660_ERROR_PATH_TABLE_EMPTY},  // identifier runs past the table
      {9, true, ISO9660_ERROR_NONE},               // only the fill byte is missing
      {10, true, ISO9660_ERROR_NONE},              //
      {INT_MAX, false, ISO9660_ERROR_MEMORY},      // whole sectors exceed what a read carries
      {0x80000000u, false, ISO9660_ERROR_MEMORY},  //
      {0xFFFFFFFFu, false, ISO9660_ERROR_MEMORY},  // a 32-bit round-up would wrap to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path_table_size_l " + std::to_string(c.size));
    Image image = builder_.Build();
    image.SetPathTableSizeL(c.size);
    EXPECT_EQ(c.ok, Mount(image));
    EXPECT_EQ(c.code, LastError());
    if (c.ok) {
      ASSERT_NE(nullptr, Root());
      EXPECT_EQ(".", Name(Root()->name));
      EXPECT_EQ(0, Root()->children.size());
    } else {
      EXPECT_EQ(nullptr, Root());
    }
    if (c.code == ISO9660_ERROR_MEMORY) {
      EXPECT_EQ(2u, device_->reads().size()) << "no path-table read is attempted";
    }
  }
}

TEST_F(PathTableTest, PathTableIsReadOnceInWholeSectors) {
  struct Case {
    dword size;
    int readSize;
  };
  const Case cases[] = {{10, 2048}, {46, 2048}, {2048, 2048}, {2049, 4096}, {4096, 4096}};
  const Image built = BuildDocsSrcImg();
  ASSERT_EQ(46u, built.PathTableSize());
  for (const Case& c : cases) {
    SCOPED_TRACE("path_table_size_l " + std::to_string(c.size));
    Image image = built;
    image.SetPathTableSizeL(c.size);
    EXPECT_TRUE(Mount(image));
    ASSERT_EQ(3u, device_->reads().size());
    EXPECT_EQ((MemoryDevice::ReadCall{image.PathTableLSector(), c.readSize}), device_->reads()[2]);
  }
}

TEST_F(PathTableTest, PathTableReadFailureGivesReadError) {
  // The second row fails only the table's second sector: the whole table is one request.
  struct Case {
    dword size;
    dword failingSectorAfterStart;
  };
  const Case cases[] = {{46, 0}, {2049, 1}};
  const Image built = BuildDocsSrcImg();
  for (const Case& c : cases) {
    SCOPED_TRACE("path_table_size_l " + std::to_string(c.size));
    Image image = built;
    image.SetPathTableSizeL(c.size);
    Attach(image)->failReadAt(image.PathTableLSector() + c.failingSectorAfterStart);
    EXPECT_FALSE(iso_->Initialize());
    EXPECT_EQ(ISO9660_ERROR_READ, LastError());
    EXPECT_EQ(nullptr, Root());
    EXPECT_TRUE(ISO9660Inspector(iso_.get()).PrimaryFound());
    EXPECT_EQ(3u, device_->reads().size());
  }
}

TEST_F(PathTableTest, OddAndEvenNameLengthsAdvanceToNextRecord) {
  // Names of 1 to 6 bytes: 8 + length bytes each, plus a fill byte after an odd length, so a
  // 3-byte and a 4-byte name both take 12 bytes. A record found at the wrong offset would give a
  // wrong name or extent.
  const char* names[] = {"ABC", "ABCD", "Q", "XY", "ABCDE", "ABCDEF"};
  std::vector<ImageBuilder::Dir> dirs;
  for (const char* name : names) dirs.push_back(builder_.AddDirectory(builder_.Root(), name));
  const Image image = builder_.Build();
  ASSERT_EQ(10u + 12 + 12 + 10 + 10 + 14 + 14, image.PathTableSize());
  ASSERT_TRUE(Mount(image));
  ASSERT_EQ(6, Root()->children.size());
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(names[i]);
    DirectoryEntry* child = Root()->children[i];
    EXPECT_EQ(names[i], Name(child->name));
    EXPECT_EQ(dword(i + 2), child->id);
    EXPECT_EQ(1u, child->parentID);
    EXPECT_EQ(image.DirectorySector(dirs[size_t(i)]), child->extent);
    EXPECT_EQ(Root(), child->parent);
    EXPECT_FALSE(child->hasDetail);
  }
}

TEST_F(PathTableTest, ChildrenFollowParentNumbersInTableOrder) {
  const Image image = BuildDocsSrcImg();
  ASSERT_TRUE(Mount(image));
  DirectoryEntry* root = Root();
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(".[DOCS[IMG],SRC]", Shape(root));
  ExpectLinksSound(root);
  ASSERT_EQ(2, root->children.size());
  DirectoryEntry* docs = root->children[0];
  DirectoryEntry* src = root->children[1];
  ASSERT_EQ(1, docs->children.size());
  DirectoryEntry* img = docs->children[0];
  EXPECT_EQ(root, root->parent);
  EXPECT_FALSE(root->children.hasElement(root));
  EXPECT_EQ(root, docs->parent);
  EXPECT_EQ(root, src->parent);
  EXPECT_EQ(docs, img->parent);
  EXPECT_EQ(0, src->children.size());
  EXPECT_EQ(0, img->children.size());
  const struct {
    DirectoryEntry* node;
    dword id;
    dword parentID;
  } numbers[] = {{root, 1, 1}, {docs, 2, 1}, {src, 3, 1}, {img, 4, 2}};
  for (const auto& n : numbers) {
    SCOPED_TRACE(Name(n.node->name));
    EXPECT_EQ(n.id, n.node->id);
    EXPECT_EQ(n.parentID, n.node->parentID);
  }
  EXPECT_EQ(image.DirectorySector(docs_), docs->extent);
  EXPECT_FALSE(docs->hasDetail);
  EXPECT_FALSE(src->hasDetail);
  EXPECT_FALSE(img->hasDetail);
}

TEST_F(PathTableTest, RecordIdentifierBecomesNodeName) {
  struct Case {
    std::string identifier;
    std::string name;
  };
  const Case cases[] = {
      {std::string(1, '\1'), ".."},
      {std::string(1, '\0'), "."},
      {std::string("\1\2", 2), std::string("\1\2", 2)},  // only a single byte is special
      {"A;1", "A;1"},                                    // no clean-up of path-table names
      {"DIR.", "DIR."},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("identifier of " + std::to_string(c.identifier.size()) + " bytes");
    ASSERT_TRUE(Mount(BuildTable(Rec(kSelfName, 1) + Rec(c.identifier, 1) + Rec("NEXT", 1))));
    ASSERT_EQ(2, Root()->children.size());
    // An empty name may take either empty form.
    EXPECT_EQ(int(c.name.size()), Root()->children[0]->name.getLength());
    if (!c.name.empty()) {
      EXPECT_EQ(c.name, Name(Root()->children[0]->name));
    }
    EXPECT_EQ("NEXT", Name(Root()->children[1]->name));
  }
}

TEST_F(PathTableTest, RootDetailsComeFromDescriptorRootRecord) {
  struct Case {
    IsoDate date;
    byte flags;
    int year, month, day, hour, min, sec;
    bool isDirectory;
  };
  const Case cases[] = {
      {{105, 7, 4, 13, 5, 9, 0}, kFlagDirectory, 2005, 7, 4, 13, 5, 9, true},
      {{200, 12, 31, 23, 59, 58, 0x80}, kFlagDirectory, 2100, 12, 31, 23, 59, 58, true},
      {{0, 1, 1, 0, 0, 0, 0}, kFlagExistence, 1900, 1, 1, 0, 0, 0, false},
      {{255, 255, 254, 253, 252, 251, 250}, 0xFF, 2155, 255, 254, 253, 252, 251, true},
      {{100, 1, 2, 3, 4, 5, 0}, byte(0xFF & ~kFlagDirectory), 2000, 1, 2, 3, 4, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("years byte " + std::to_string(c.date[0]) + ", flags " + std::to_string(c.flags));
    Image image = builder_.Build();
    image.SetRecordDate(image.RootRecordOffset(), c.date);
    image.SetRecordFlags(image.RootRecordOffset(), c.flags);
    ASSERT_TRUE(Mount(image));
    DirectoryEntry* root = Root();
    EXPECT_TRUE(root->hasDetail);
    EXPECT_EQ(c.year, root->year);
    EXPECT_EQ(c.month, root->month);
    EXPECT_EQ(c.day, root->day);
    EXPECT_EQ(c.hour, root->hour);
    EXPECT_EQ(c.min, root->min);
    EXPECT_EQ(c.sec, root->sec);
    EXPECT_EQ(c.isDirectory, root->isDirectory);
    EXPECT_EQ(".", Name(root->name));
  }
}

TEST_F(PathTableTest, DetailFillKeepsTreeLinks) {
  ASSERT_TRUE(Mount(BuildDocsSrcImg()));
  DirectoryEntry* docs = Root()->children[0];
  DirectoryEntry* img = docs->children[0];
  const std::string record =
      ImageBuilder::DirectoryRecord("DOCS", 77, 4096, kFlagDirectory, {105, 7, 4, 13, 5, 9, 0});
  ISO9660Inspector(iso_.get())
      .Fill(docs, reinterpret_cast<const ISODirectoryEntry*>(record.data()));
  EXPECT_TRUE(docs->hasDetail);
  EXPECT_TRUE(docs->isDirectory);
  EXPECT_EQ("DOCS", Name(docs->name));
  EXPECT_EQ(77u, docs->extent);
  EXPECT_EQ(4096u, docs->size);
  EXPECT_EQ(2005, docs->year);
  EXPECT_EQ(9, docs->sec);
  EXPECT_EQ(2u, docs->id);
  EXPECT_EQ(1u, docs->parentID);
  EXPECT_EQ(Root(), docs->parent);
  ASSERT_EQ(1, docs->children.size());
  EXPECT_EQ(img, docs->children[0]);
  EXPECT_EQ(docs, img->parent);

  // A file record gives its proper name and its own kind.
  DirectoryEntry file;
  const std::string fileRecord = ImageBuilder::DirectoryRecord("README.TXT;1", 90, 5, 0);
  ISO9660Inspector(iso_.get())
      .Fill(&file, reinterpret_cast<const ISODirectoryEntry*>(fileRecord.data()));
  EXPECT_EQ("README.TXT", Name(file.name));
  EXPECT_FALSE(file.isDirectory);
  EXPECT_EQ(90u, file.extent);
  EXPECT_EQ(5u, file.size);
  EXPECT_EQ(2000, file.year);
}

TEST_F(PathTableTest, RecordRunningPastTableSizeEndsList) {
  // Records root (10 bytes), DOCS (12, from 10), SRC (12, from 22), IMG (12, from 34): the table
  // is 46 bytes. A smaller recorded size cuts records off; a larger one makes the zeros after the
  // table records of parent number 0, which belong nowhere.
  struct Case {
    dword size;
    const char* shape;
  };
  const Case cases[] = {
      {46, ".[DOCS[IMG],SRC]"},  //
      {45, ".[DOCS[IMG],SRC]"},  // IMG's fill byte missing at the very end
      {44, ".[DOCS,SRC]"},       // IMG's name runs past
      {41, ".[DOCS,SRC]"},       // IMG's head runs past
      {34, ".[DOCS,SRC]"},       //
      {33, ".[DOCS,SRC]"},       // SRC's fill byte missing at the very end
      {27, ".[DOCS]"},           // SRC's head runs past
      {21, "."},                 // DOCS's name runs past
      {9, "."},                  // the root's fill byte missing
      {2048, ".[DOCS[IMG],SRC]"},
  };
  const Image built = BuildDocsSrcImg();
  for (const Case& c : cases) {
    SCOPED_TRACE("path_table_size_l " + std::to_string(c.size));
    Image image = built;
    image.SetPathTableSizeL(c.size);
    ASSERT_TRUE(Mount(image));
    EXPECT_EQ(c.shape, Shape(Root()));
    ExpectLinksSound(Root());
  }
}

TEST_F(PathTableTest, ParentNumbersLinkInAnyOrderAndTheTreeStaysAcyclic) {
  // A record is adopted by the directory its parent number names, before or after it in the
  // table. What the root does not reach (a parent number that names nothing, a record naming
  // itself, rings of records) is no part of the tree and is released with the list.
  struct Case {
    const char* name;
    std::string table;
    const char* shape;
  };
  const std::string root = Rec(kSelfName, 1);
  const Case cases[] = {
      {"well formed", root + Rec("A", 1) + Rec("B", 2) + Rec("C", 1), ".[A[B],C]"},
      {"record names itself", root + Rec("A", 1) + Rec("B", 3), ".[A]"},
      {"record names itself and has a child", root + Rec("A", 1) + Rec("B", 3) + Rec("C", 3),
       ".[A]"},
      {"ring of two", root + Rec("A", 3) + Rec("B", 2), "."},
      {"ring of three beside a sound record",
       root + Rec("A", 4) + Rec("B", 2) + Rec("C", 3) + Rec("D", 1), ".[D]"},
      {"child before its parent", root + Rec("A", 3) + Rec("B", 1), ".[B[A]]"},
      {"grandchild before both", root + Rec("G", 4) + Rec("P", 1) + Rec("C", 3), ".[P[C[G]]]"},
      {"siblings on either side of their parent", root + Rec("S1", 3) + Rec("P", 1) + Rec("S2", 3),
       ".[P[S1,S2]]"},
      {"parent is a later record, with a subtree",
       root + Rec("A", 4) + Rec("B", 2) + Rec("C", 1) + Rec("D", 3), ".[C[A[B[D]]]]"},
      {"ring of two beside a sound record", root + Rec("A", 3) + Rec("B", 2) + Rec("C", 1), ".[C]"},
      {"ring of three with a child hanging from it",
       root + Rec("A", 4) + Rec("B", 2) + Rec("C", 3) + Rec("D", 2), "."},
      {"self-parent at entry 5", root + Rec("A", 1) + Rec("B", 2) + Rec("C", 1) + Rec("E", 5),
       ".[A[B],C]"},
      {"self-parent at entry 5 with a child before it",
       root + Rec("A", 1) + Rec("X", 5) + Rec("C", 1) + Rec("E", 5), ".[A,C]"},
      {"parent number 0 with a child", root + Rec("A", 0) + Rec("B", 2) + Rec("C", 1), ".[C]"},
      {"parent number past the table", root + Rec("A", 99) + Rec("B", 1), ".[B]"},
      {"largest parent number", root + Rec("A", 65535), "."},
      {"first record names parent 2", Rec(kSelfName, 2) + Rec("A", 1) + Rec("B", 2), ".[A[B]]"},
      {"first record names parent 0", Rec(kSelfName, 0) + Rec("A", 1), ".[A]"},
      {"first record names a parent past the table", Rec(kSelfName, 9) + Rec("A", 1), ".[A]"},
      {"first record is not named by byte 0", Rec("ROOT", 1) + Rec("A", 1), ".[A]"},
      {"sound chain with siblings",
       root + Rec("A", 1) + Rec("B", 2) + Rec("C", 2) + Rec("D", 4) + Rec("E", 5),
       ".[A[B,C[D[E]]]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Mount(BuildTable(c.table)));
    EXPECT_EQ(c.shape, Shape(Root()));
    ExpectLinksSound(Root());
  }
}

TEST_F(PathTableTest, PrintDirectoryWritesNamesDepthFirst) {
  ASSERT_TRUE(Mount(BuildDocsSrcImg()));
  ISO9660Inspector inspector(iso_.get());
  struct Case {
    const char* path;
    const char* printed;
  };
  const Case cases[] = {
      {".", "./DOCS/IMG/\nSRC/\n"},
      {"DOCS", "DOCS/IMG/\n"},
      {"DOCS/IMG", "IMG/\n"},
      {"SRC", "SRC/\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DirectoryEntry* entry = inspector.Resolve(CString(c.path));
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(c.printed, Printed(entry));
  }
  // A node without a name prints as an empty name.
  DirectoryEntry unnamed;
  EXPECT_EQ("/\n", Printed(&unnamed));
}

TEST_F(PathTableTest, ProperNameDropsVersionAndTrailingDot) {
  struct Case {
    std::string raw;
    std::string proper;
  };
  const Case cases[] = {
      {"README.TXT;1", "README.TXT"},
      {"NOEXT.;1", "NOEXT"},
      {"DIR", "DIR"},
      {"DIR.", "DIR"},
      {"A..;1", "A."},
      {";1", ""},
      {"..;1", ".."},
      {".;1", "."},
      {".", "."},
      {"..", ".."},
      {"A.B.;1", "A.B"},
      {"A;1;2", "A"},
      {std::string(1, '\0'), "."},
      {std::string(1, '\1'), ".."},
      {std::string("\0XYZ;1", 6), "."},
      {std::string("\1XYZ;1", 6), ".."},
  };
  ISO9660 iso(nullptr, CString("", -1));
  ISO9660Inspector inspector(&iso);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.raw));
    const CString proper = inspector.ProperName(CString(c.raw.data(), int(c.raw.size())));
    EXPECT_EQ(int(c.proper.size()), proper.getLength());
    if (!c.proper.empty()) {
      EXPECT_EQ(c.proper, Name(proper));
    }
  }
}

TEST_F(PathTableTest, ProperNameOfEmptyNameIsItselfUnchanged) {
  ISO9660 iso(nullptr, CString("", -1));
  ISO9660Inspector inspector(&iso);
  const CString nullName = inspector.ProperName(CString());
  EXPECT_EQ(nullptr, static_cast<const char*>(nullName));
  const CString emptyText = inspector.ProperName(CString("", -1));
  ASSERT_NE(nullptr, static_cast<const char*>(emptyText));
  EXPECT_EQ(0, emptyText.getLength());
}

TEST_F(PathTableTest, DeepChainOfDirectoriesIsBuiltPrintedAndReleased) {
  // Root and 65,535 directories, each the only child of the one before: directory numbers run to
  // 65,536 and the last parent number is 65,535, the largest a record holds. Building, printing
  // and releasing such a chain by recursion would exhaust the stack.
  const int depth = 65535;
  std::string table = Rec(kSelfName, 1);
  table.reserve(size_t(depth + 1) * 10);
  for (int n = 2; n <= depth + 1; ++n) table += Rec("D", word(n - 1));
  ASSERT_TRUE(Mount(BuildTable(table)));
  DirectoryEntry* node = Root();
  int levels = 0;
  while (node->children.size() == 1) {
    DirectoryEntry* child = node->children[0];
    ASSERT_EQ(node, child->parent);
    ASSERT_EQ(node->id + 1, child->id);
    node = child;
    ++levels;
  }
  EXPECT_EQ(depth, levels);
  EXPECT_EQ(0, node->children.size());
  EXPECT_EQ(dword(depth + 1), node->id);

  std::string expected = "./";
  for (int i = 0; i < depth; ++i) expected += "D/";
  expected += "\n";
  EXPECT_EQ(expected, Printed(Root()));
  iso_.reset();  // the release; the sanitizer build shows that every node went
}

}  // namespace

TEST_F(PathTableTest, DirectoriesRecordedBeforeTheirParentsAreFoundByPath) {
  // A remastered image can list a directory before its parent. Its path is resolved, listed and
  // read through like any other.
  ImageBuilder::Dir docs = builder_.AddDirectory(builder_.Root(), "DOCS");
  ImageBuilder::Dir img = builder_.AddDirectory(docs, "IMG");
  builder_.AddFile(img, "A.TXT;1", "hello");
  const Image sound = builder_.Build();
  // Root, IMG (parent DOCS, number 3), DOCS (parent the root).
  builder_.SetPathTableL(
      ImageBuilder::PathTableRecord(kSelfName, sound.DirectorySector(builder_.Root()), 1) +
      ImageBuilder::PathTableRecord("IMG", sound.DirectorySector(img), 3) +
      ImageBuilder::PathTableRecord("DOCS", sound.DirectorySector(docs), 1));
  const Image reordered = builder_.Build();
  ASSERT_EQ(sound.DirectorySector(img), reordered.DirectorySector(img));
  ASSERT_TRUE(Mount(reordered));
  EXPECT_EQ(".[DOCS[IMG]]", Shape(Root()));
  System::Array<DirectoryEntry*> listed = iso_->GetFileSystemEntries(CString("DOCS/IMG"));
  ASSERT_EQ(3, listed.get_Length());
  EXPECT_EQ("A.TXT", Name(listed[2]->name));
  File* file = iso_->GetFile(CString("DOCS/IMG/A.TXT"));
  ASSERT_NE(nullptr, file);
  char bytes[5] = {};
  EXPECT_EQ(5u, file->Read(bytes, 5));
  EXPECT_EQ("hello", std::string(bytes, 5));
  delete file;
  EXPECT_EQ(ISO9660_ERROR_NONE, LastError());
}
