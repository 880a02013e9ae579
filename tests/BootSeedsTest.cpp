// The seeds of the boot fuzz target (fuzz/corpus-boot: the first 64 KiB of hybrid images from
// the authoring tools, and copies with damaged GPTs) through the boot command's listing in the
// process, so that the sanitizers and valgrind see them on every run.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BootCommand.h"
#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/MemoryDevice.h"
#include "support/RunTool.h"

namespace {

// Each seed lists at least one piece, in lines that print, and says so by its result.
TEST(BootSeedsTest, EverySeedOfTheBootFuzzTargetListsItsPieces) {
  const std::string folder = ISO9660_SOURCE_DIR "/fuzz/corpus-boot";
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(nullptr, dir);
  int seeds = 0;
  for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    SCOPED_TRACE(entry->d_name);
    ++seeds;
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(folder + "/" + entry->d_name, &bytes));
    MemoryDevice device(std::vector<byte>(bytes.begin(), bytes.end()));
    ISO9660 iso(&device, TarnAPI::CString("", -1));
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    ASSERT_NE(nullptr, out);
    bool failed = false;
    const bool listed = boot(&iso, &device, bytes.size(), 0, nullptr, out, &failed);
    fclose(out);
    const std::string listing(text, length);
    free(text);
    EXPECT_TRUE(listed) << listing;
    EXPECT_FALSE(failed);
    EXPECT_NE(std::string::npos, listing.find(".img: ")) << listing;
    for (char c : listing) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E));
  }
  closedir(dir);
  EXPECT_GE(seeds, 7);
}

}  // namespace
