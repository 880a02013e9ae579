// The one walk over the volume descriptor set, as the volume and info both take it: which sectors
// it gives, where it ends and why; and, through the tool, that the volume and info now agree on a
// set whose terminator lacks the standard identifier (they once read past each other there).
#include <string>
#include <vector>

#include "DescriptorScan.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/MemoryDevice.h"
#include "support/RunTool.h"

namespace {

struct Walked {
  std::vector<dword> sectors;
  bool terminated;
  bool readFailed;
  dword failedSector;
};

Walked Walk(IStorageDevice* device) {
  DescriptorScan scan(device);
  Walked walked;
  while (scan.Next()) walked.sectors.push_back(scan.Sector());
  walked.terminated = scan.Terminated();
  walked.readFailed = scan.ReadFailed();
  walked.failedSector = scan.FailedSector();
  return walked;
}

std::vector<dword> Span(dword first, dword last) {
  std::vector<dword> sectors;
  for (dword s = first; s <= last; ++s) sectors.push_back(s);
  return sectors;
}

TEST(DescriptorScanTest, GivesTheSetsDescriptorsUpToItsEnd) {
  struct Case {
    const char* name;
    std::vector<Descriptor> descriptors;
    dword minimumSectors;
    std::vector<dword> given;
    bool terminated;
  };
  const Case cases[] = {
      {"primary, terminator", {Descriptor::Primary(), Descriptor::Terminator()}, 0, {16, 17}, true},
      {"a sector without the identifier is passed over",
       {Descriptor::Primary(), Descriptor::Of(2, "CD002"), Descriptor::Terminator()},
       0,
       {16, 18},
       true},
      {"a terminator without the identifier still ends the set",
       {Descriptor::Primary(), Descriptor::Of(255, "XXXXX"), Descriptor::Supplementary(),
        Descriptor::Terminator()},
       0,
       {16, 17},
       true},
      {"nothing after the terminator is read",
       {Descriptor::Terminator(), Descriptor::Primary()},
       0,
       {16},
       true},
      {"no terminator up to sector 99", {Descriptor::Primary()}, 101, {16}, false},
      {"a terminator in sector 100 lies past the set",
       {Descriptor::Primary(), Descriptor::Terminator().At(100)},
       0,
       {16},
       false},
      {"a terminator in sector 99", {Descriptor::Terminator().At(99)}, 0, {99}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder builder;
    builder.SetDescriptors(c.descriptors);
    builder.SetMinimumSectors(c.minimumSectors);
    MemoryDevice device(builder.Build());
    const Walked walked = Walk(&device);
    EXPECT_EQ(c.given, walked.sectors);
    EXPECT_EQ(c.terminated, walked.terminated);
    EXPECT_FALSE(walked.readFailed);
  }
}

TEST(DescriptorScanTest, AFailedReadEndsTheWalkThere) {
  ImageBuilder builder;
  builder.SetDescriptors({Descriptor::Primary(), Descriptor::Supplementary().At(20)});
  MemoryDevice device(builder.Build());
  device.failReadAt(21);
  const Walked walked = Walk(&device);
  EXPECT_EQ((std::vector<dword>{16, 20}), walked.sectors);
  EXPECT_FALSE(walked.terminated);
  EXPECT_TRUE(walked.readFailed);
  EXPECT_EQ(21u, walked.failedSector);
  EXPECT_EQ(Span(16, 21).size(), device.reads().size());
}

// The volume and info read the same set: a terminator without "CD001" before the Joliet
// descriptor ends it for both, so neither sees the Joliet tree.
TEST(DescriptorScanTest, VolumeAndInfoAgreeOnATerminatorWithoutTheIdentifier) {
  ImageBuilder builder;
  auto file = builder.AddFile(builder.Root(), "A.TXT;1", "a");
  builder.AddSharedFile(builder.JolietRoot(), Ucs2("a.txt"), file);
  builder.SetDescriptors({Descriptor::Primary(), Descriptor::Of(255, "XXXXX"),
                          Descriptor::Joliet(3), Descriptor::Terminator()});
  TempDir scratch;
  const std::string path = scratch.File("image.iso");
  ASSERT_TRUE(builder.Build().WriteTo(path));

  ToolRun info = RunTool({path, "info"});
  EXPECT_EQ(0, info.status);
  EXPECT_NE(std::string::npos, info.out.find("descriptors: primary, terminator at sector 17\n"))
      << info.out;
  EXPECT_EQ(std::string::npos, info.out.find("Joliet: ")) << info.out;

  ToolRun joliet = RunTool({"--names=joliet", path, "ls", "."});
  EXPECT_EQ(1, joliet.status);
  EXPECT_EQ(std::string::npos, joliet.out.find("a.txt")) << joliet.out;
  ToolRun primary = RunTool({path, "ls", "."});
  EXPECT_EQ(0, primary.status);
  EXPECT_EQ(".\n..\nA.TXT\n", primary.out);
}

}  // namespace
