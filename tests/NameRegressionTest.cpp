// Replays the seed images and every find through the steps of the name-source fuzz targets
// (support/ExploreNames.h), in each of the sources those targets fuzz: the Rock Ridge names, the
// Joliet names and the automatic choice. Inputs are images without their first 16 sectors, as
// the fuzzer hands them over; here the sectors before them are zeros in memory. A sound volume
// gives no fault in any step. The finds of those targets are kept in tests/regressions/names.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/ExploreNames.h"
#include "support/MemoryDevice.h"
#include "support/RunTool.h"

namespace {

using TarnAPI::CString;

const char kCorpus[] = ISO9660_SOURCE_DIR "/fuzz/corpus";
const char kRegressions[] = ISO9660_SOURCE_DIR "/tests/regressions";
const char kNameFinds[] = ISO9660_SOURCE_DIR "/tests/regressions/names";
const size_t kSystemArea = 16 * 2048;

const ISO9660NameSource kSources[] = {ISO9660_NAMES_ROCK_RIDGE, ISO9660_NAMES_JOLIET,
                                      ISO9660_NAMES_AUTO};

const char* SourceName(ISO9660NameSource source) {
  switch (source) {
    case ISO9660_NAMES_ROCK_RIDGE:
      return "rockridge";
    case ISO9660_NAMES_JOLIET:
      return "joliet";
    case ISO9660_NAMES_AUTO:
      return "auto";
    default:
      return "primary";
  }
}

std::vector<std::string> FilesIn(const char* folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder);
  if (dir == nullptr) return names;
  for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
    const std::string path = std::string(folder) + "/" + entry->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(path);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<byte> LoadImage(const std::string& path) {
  std::string input;
  EXPECT_TRUE(ReadHostFile(path, &input)) << path;
  std::vector<byte> image(kSystemArea + input.size(), 0);
  std::copy(input.begin(), input.end(), image.begin() + long(kSystemArea));
  return image;
}

// The walk of the target for `source`: the fault it met (empty when none), and in *log what it
// saw; *initialized tells whether the volume came up with those names.
std::string Replay(const std::vector<byte>& image, ISO9660NameSource source, bool* initialized,
                   std::string* log) {
  MemoryDevice device(image);
  ISO9660 iso(&device, CString("", -1));
  *initialized = iso.Initialize(source);
  if (!*initialized) {
    EXPECT_NE(ISO9660_ERROR_NONE, iso.GetLastError()) << "a volume that fails says why";
    return std::string();
  }
  return explore::WalkNames(&iso, log);
}

// Every input the targets start from or have found, in every source, walks without a fault.
TEST(NameRegressionTest, SeedsAndFindsWalkSoundlyInEveryNameSource) {
  std::vector<std::string> inputs = FilesIn(kCorpus);
  EXPECT_LE(30u, inputs.size()) << kCorpus;
  for (const char* folder : {kRegressions, kNameFinds}) {
    for (const std::string& path : FilesIn(folder)) inputs.push_back(path);
  }
  int rockRidge = 0;
  int joliet = 0;
  for (const std::string& path : inputs) {
    const std::vector<byte> image = LoadImage(path);
    for (ISO9660NameSource source : kSources) {
      SCOPED_TRACE(path + " as " + SourceName(source));
      bool initialized = false;
      std::string log;
      EXPECT_EQ("", Replay(image, source, &initialized, &log));
      if (initialized && source == ISO9660_NAMES_ROCK_RIDGE) ++rockRidge;
      if (initialized && source == ISO9660_NAMES_JOLIET) ++joliet;
    }
  }
  // The corpus reaches both decoders through many images, not one or two.
  EXPECT_LE(15, rockRidge);
  EXPECT_LE(8, joliet);
}

}  // namespace
