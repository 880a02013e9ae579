// Path lookups in the record tree of the Rock Ridge and Joliet names through a directory large
// enough to be searched by its name index: which of several entries of one name a path takes
// (the kind asked for first, wherever it stands, then the first symbolic link), that the index is
// the one the primary tree uses and is made once, and that a released listing is searched afresh.
#include <string>
#include <vector>

#include "ChildIndex.h"
#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/Inspector.h"
#include "support/NamedVolume.h"
#include "support/SuspEntries.h"

namespace {

typedef ImageBuilder::Dir Dir;
using susp::Component;

const std::string kLinkMode = susp::PX(0120777);

class RecordTreeLookupTest : public NamedVolume {
 protected:
  RecordTreeLookupTest() {
    MarkRockRidge(&b_);
    // Forty files before and after the entries that share names, so that the root is searched
    // through its index.
    for (int i = 0; i < 20; ++i) AddFile(b_.Root(), "f" + std::to_string(100 + i), "early");
    // A file, then a directory of the same name.
    AddFile(b_.Root(), "dup", "dup file");
    const Dir dup = AddDirectory(b_.Root(), "dup");
    AddFile(dup, "in.txt", "in dup");
    // A link to docs, then a directory of the same name, then a file.
    const Dir docs = AddDirectory(b_.Root(), "docs");
    AddFile(docs, "real.txt", "real bytes");
    AddLink(b_.Root(), "both", {{0, "docs"}});
    const Dir both = AddDirectory(b_.Root(), "both");
    AddFile(both, "own.txt", "own");
    AddFile(b_.Root(), "both", "both file");
    // Links alone: to a file, to a directory, and a file and a link to a directory in that order.
    AddLink(b_.Root(), "tofile", {{0, "docs"}, {0, "real.txt"}});
    AddLink(b_.Root(), "todir", {{0, "docs"}});
    AddFile(b_.Root(), "mixed", "mixed file");
    AddLink(b_.Root(), "mixed", {{0, "dup"}});
    for (int i = 0; i < 20; ++i) AddFile(b_.Root(), "g" + std::to_string(100 + i), "late");
  }

  void AddFile(Dir dir, const std::string& name, const std::string& bytes) {
    b_.AddFile(dir, "R" + std::to_string(++records_) + ".;1", bytes)
        .WithSystemUse(susp::NM(0, name));
  }
  Dir AddDirectory(Dir dir, const std::string& name) {
    return b_.AddDirectory(dir, "D" + std::to_string(++records_)).WithSystemUse(susp::NM(0, name));
  }
  void AddLink(Dir dir, const std::string& name, const std::vector<Component>& target) {
    b_.AddFile(dir, "L" + std::to_string(++records_) + ".;1", "")
        .WithSystemUse(susp::NM(0, name) + kLinkMode + susp::SL(0, target));
  }

  ImageBuilder b_;
  int records_ = 0;
};

TEST_F(RecordTreeLookupTest, PathsTakeTheEntryOfTheKindAskedForThroughTheIndex) {
  ASSERT_TRUE(Mount(b_.Build(), ISO9660_NAMES_ROCK_RIDGE));
  ISO9660Inspector inspector(iso_.get());
  RecordNode* root = inspector.RecordRoot();
  ASSERT_NE(nullptr, root);
  // Listed at Initialize, searched by nothing yet.
  EXPECT_EQ(nullptr, root->childIndex);

  struct Case {
    const char* path;
    const char* bytes;  // null: no such file
  } files[] = {
      {"f105", "early"},          {"g119", "late"},           {"dup", "dup file"},
      {"dup/in.txt", "in dup"},   {"both", "both file"},      {"both/own.txt", "own"},
      {"both/real.txt", nullptr}, {"tofile", "real bytes"},   {"todir/real.txt", "real bytes"},
      {"mixed", "mixed file"},    {"mixed/in.txt", "in dup"}, {"f1", nullptr},
      {"f1055", nullptr},         {"todir", nullptr},
  };
  const std::vector<Strings> listings = {
      {"in.txt"},
      {"own.txt"},
      {"real.txt"},
      {"in.txt"},
  };
  const char* directories[] = {"dup", "both", "todir", "mixed"};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first listing" : "listed again after its release");
    for (const Case& c : files) {
      SCOPED_TRACE(c.path);
      const FileRead read = Read(c.path);
      EXPECT_EQ(c.bytes != nullptr, read.found);
      EXPECT_FALSE(read.failed);
      if (c.bytes != nullptr) {
        EXPECT_EQ(c.bytes, read.bytes);
      }
    }
    for (size_t i = 0; i < listings.size(); ++i) {
      SCOPED_TRACE(directories[i]);
      EXPECT_EQ(listings[i], Names(directories[i]));
    }
    // The primary tree's index, made by the first search and kept for the next.
    ChildIndex* index = root->childIndex;
    ASSERT_NE(nullptr, index);
    EXPECT_EQ(index, IndexOf(root, kIndexedChildren));
    // A small directory is searched directly.
    DirectoryEntry* dup = Entry(".", "dup", true);
    ASSERT_NE(nullptr, dup);
    EXPECT_EQ(nullptr, dup->childIndex);
    // Releasing the root's listing lets go of its index with the children it points at; a later
    // search reads the root again and indexes the new children.
    iso_->ReleaseListing(".");
    EXPECT_EQ(nullptr, root->childIndex);
  }
  EXPECT_EQ(ISO9660_ERROR_NONE, iso_->GetLastError());
}

}  // namespace
