// VolumeInfoFixture: the fixture of the VolumeInfo tests. Builds a small image with a chosen
// descriptor set and system use area in the root's "." record, and reads it through a
// MemoryDevice that stays for the test to inspect (its log of reads, failures on demand).
#ifndef ISO9660_TESTS_SUPPORT_VOLUMEINFOFIXTURE_H_
#define ISO9660_TESTS_SUPPORT_VOLUMEINFOFIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "VolumeInfo.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/MemoryDevice.h"

// A sector that no layout of these small trees reaches; catalogs and continuation areas go there.
const dword kFree = 40;

class VolumeInfoFixture : public ::testing::Test {
 protected:
  // Reads the info of `image`; the device stays for the test to inspect.
  bool Read(const Image& image) {
    device_.reset(new MemoryDevice(image));
    return ReadVolumeInfo(device_.get(), &info_);
  }
  // An image of the default tree with `descriptors` and the root's "." system use area; room up
  // to sector kFree + 8.
  Image Build(std::vector<Descriptor> descriptors, const std::string& rootSystemUse = "") {
    ImageBuilder b;
    b.SetDescriptors(std::move(descriptors));
    b.Root().WithSelfSystemUse(rootSystemUse);
    b.AddFile(b.Root(), "A.TXT;1", "a");
    b.SetMinimumSectors(kFree + 8);
    return b.Build();
  }

  std::unique_ptr<MemoryDevice> device_;
  VolumeInfo info_;
};

#endif  // ISO9660_TESTS_SUPPORT_VOLUMEINFOFIXTURE_H_
