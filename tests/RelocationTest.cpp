// Relocated directories in the Rock Ridge names: a CL record is shown as the directory its child
// link leads to, where that is sound, and stays the record it is where the link leads nowhere,
// to something that is no directory, or back into the directory that holds it or one above it.
//
// Images are made by ImageBuilder with the entries as the authoring tools write them (SP and ER
// in the root's "." record, PX and NM in every record, CL, RE and PL for the relocation).
#include <string>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/MemoryDevice.h"
#include "support/SuspEntries.h"

namespace {

using TarnAPI::CString;

const dword kRegular = 0100644;
const dword kDirectoryMode = 0040755;

// "name dir" or "name file SIZE" for every entry of the listing of path, "." and ".." left out;
// "failed" when the listing failed.
std::string Listing(ISO9660* iso, const char* path) {
  bool failed = false;
  System::Array<DirectoryEntry*> entries = iso->GetFileSystemEntries(CString(path), &failed);
  if (failed) return "failed";
  std::string text;
  for (int i = 0; i < entries.get_Length(); ++i) {
    const std::string name = static_cast<const char*>(entries[i]->name);
    if (name == "." || name == "..") continue;
    if (!text.empty()) text += ", ";
    text += name + (entries[i]->isDirectory ? " dir" : " file " + std::to_string(entries[i]->size));
  }
  return text;
}

// The root holds `deep`, whose CL records are named for where they lead, and the relocation
// directory rr_moved holding the moved directory far (RE in its record, PL in its "..").
struct RelocationImage {
  std::vector<byte> bytes;
  dword far = 0;  // the moved directory's sector
};

RelocationImage Build(const std::vector<std::pair<std::string, int>>& links) {
  ImageBuilder b;
  b.Root().WithSelfSystemUse(susp::SP() + susp::RockRidgeER() + susp::PX(kDirectoryMode));
  auto deep = b.AddDirectory(b.Root(), "DEEP");
  deep.WithSystemUse(susp::PX(kDirectoryMode) + susp::NM(0, "deep"));
  auto inner = b.AddDirectory(deep, "INNER");
  inner.WithSystemUse(susp::PX(kDirectoryMode) + susp::NM(0, "inner"));
  auto rr = b.AddDirectory(b.Root(), "RR_MOVED");
  rr.WithSystemUse(susp::PX(kDirectoryMode) + susp::NM(0, "rr_moved"));
  auto far = b.AddDirectory(rr, "FAR");
  b.AddFile(far, "IN.;1", "moved").WithSystemUse(susp::PX(kRegular) + susp::NM(0, "in"));
  std::vector<std::pair<ImageBuilder::Record, ImageBuilder::Dir>> records;
  for (const auto& link : links) {
    ImageBuilder::Dir in = link.first.rfind("inner/", 0) == 0 ? inner : deep;
    records.push_back({b.AddFile(in, link.first.substr(link.first.rfind('/') + 1), ""), in});
  }
  // The numbers the entries hold do not change the layout: the first build finds the sectors.
  auto entries = [&](const Image* probe) {
    const dword root = probe != nullptr ? probe->DirectorySector(b.Root()) : 0;
    far.WithSystemUse(susp::PX(kDirectoryMode) + susp::NM(0, "far") + susp::RE());
    far.WithParentSystemUse(susp::PL(root));
    const ImageBuilder::Dir targets[] = {far, b.Root(), deep, inner};
    for (size_t i = 0; i < records.size(); ++i) {
      const int target = links[i].second;
      dword sector = 0x7FFFFFF0u;  // nowhere
      if (probe != nullptr && target >= 0) sector = probe->DirectorySector(targets[target]);
      std::string name = links[i].first.substr(links[i].first.rfind('/') + 1);
      name = name.substr(0, name.find('.'));
      for (char& c : name) c = char(tolower(c));
      records[i].first.WithSystemUse(susp::PX(kDirectoryMode) + susp::NM(0, name) +
                                     susp::CL(sector));
    }
  };
  entries(nullptr);
  const Image probe = b.Build();
  entries(&probe);
  const Image image = b.Build();
  return RelocationImage{image.Bytes(), image.DirectorySector(far)};
}

enum Target { kNowhere = -1, kFar = 0, kRoot = 1, kDeep = 2, kInner = 3 };

TEST(RelocationTest, ChildLinksLeadToTheMovedDirectoryButNeverBackUp) {
  const RelocationImage image = Build({{"FAR.;1", kFar},
                                       {"NOWHERE.;1", kNowhere},
                                       {"ROOT.;1", kRoot},
                                       {"SELF.;1", kDeep},
                                       {"inner/UP.;1", kDeep},
                                       {"inner/TOP.;1", kRoot},
                                       {"inner/OWN.;1", kInner},
                                       {"inner/MOVED.;1", kFar}});
  MemoryDevice device(image.bytes);
  ISO9660 iso(&device, CString("", -1));
  ASSERT_TRUE(iso.Initialize(ISO9660_NAMES_ROCK_RIDGE));
  // The relocation directory holds only what was moved away, and is not listed.
  EXPECT_EQ("deep dir", Listing(&iso, "."));
  // far appears where it came from; links to nowhere, to the root and to deep itself stay the
  // empty records they are.
  EXPECT_EQ("inner dir, far dir, nowhere file 0, root file 0, self file 0", Listing(&iso, "deep"));
  EXPECT_EQ("in file 5", Listing(&iso, "deep/far"));
  // One level down, links to the directory above, to the root and to the directory itself are
  // refused alike; a link to a directory elsewhere is followed.
  EXPECT_EQ("up file 0, top file 0, own file 0, moved dir", Listing(&iso, "deep/inner"));
  EXPECT_EQ("in file 5", Listing(&iso, "deep/inner/moved"));
  EXPECT_EQ("", Listing(&iso, "deep/root"));
  EXPECT_EQ("", Listing(&iso, "deep/inner/up"));
}

}  // namespace
