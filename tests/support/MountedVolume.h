// The fixture base of the file-system tests: a volume initialised over an in-memory image.
#ifndef ISO9660_TESTS_SUPPORT_MOUNTEDVOLUME_H_
#define ISO9660_TESTS_SUPPORT_MOUNTEDVOLUME_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CString.h"
#include "ISO9660.h"
#include "support/ImageBuilder.h"
#include "support/MemoryDevice.h"

class MountedVolume : public testing::Test {
 protected:
  // Serves image and initialises a volume on it. The device's log is empty afterwards, so that it
  // shows only what the test's own calls read.
  bool Mount(const Image& image) {
    iso_.reset();
    device_.reset(new MemoryDevice(image));
    iso_.reset(new ISO9660(device_.get(), TarnAPI::CString("/cdrom")));
    if (!iso_->Initialize()) return false;
    device_->clearLog();
    return true;
  }

  // Declared in this order so that the volume goes before its device.
  std::unique_ptr<MemoryDevice> device_;
  std::unique_ptr<ISO9660> iso_;
};

// A node's name for messages: its bytes, or "<null>" for the null string.
inline std::string NameOf(const DirectoryEntry* entry) {
  const char* text = entry->name;
  return text == nullptr ? std::string("<null>") : std::string(text, entry->name.getLength());
}

// The date fields of a node, against the date bytes of the record it was filled from.
inline void ExpectDate(const DirectoryEntry* entry, const IsoDate& date) {
  SCOPED_TRACE("date of " + NameOf(entry));
  EXPECT_EQ(1900 + date[0], entry->year);
  EXPECT_EQ(date[1], entry->month);
  EXPECT_EQ(date[2], entry->day);
  EXPECT_EQ(date[3], entry->hour);
  EXPECT_EQ(date[4], entry->min);
  EXPECT_EQ(date[5], entry->sec);
}

// The number of nodes in the tree below root, root included.
inline int CountNodes(DirectoryEntry* root) {
  std::vector<DirectoryEntry*> pending(1, root);
  int count = 0;
  while (!pending.empty()) {
    DirectoryEntry* node = pending.back();
    pending.pop_back();
    ++count;
    for (int i = 0; i < node->children.size(); ++i) pending.push_back(node->children[i]);
  }
  return count;
}

#endif  // ISO9660_TESTS_SUPPORT_MOUNTEDVOLUME_H_
