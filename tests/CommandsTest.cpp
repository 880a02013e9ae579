// The commands on one volume over a failing device: each run of a command reports its own
// failure, whatever the volume's error code already held.

#include <cstdio>
#include <string>

#include "Commands.h"
#include "support/MountedVolume.h"

namespace {

class CommandsTest : public MountedVolume {
 protected:
  // Runs command with its output in a temporary file; returns what it printed.
  template <typename Command>
  std::string Printed(Command command, bool* done, bool* failed) {
    FILE* out = tmpfile();
    if (out == nullptr) {
      ADD_FAILURE() << "no temporary file";
      return "";
    }
    *failed = false;
    *done = command(out, failed);
    fflush(out);
    std::string text;
    rewind(out);
    for (int c = fgetc(out); c != EOF; c = fgetc(out)) text += char(c);
    fclose(out);
    return text;
  }
};

TEST_F(CommandsTest, ASecondReadErrorWithTheSameCodeIsReportedLikeTheFirst) {
  ImageBuilder b;
  ImageBuilder::Dir docs = b.AddDirectory(b.Root(), "DOCS");
  b.AddFile(docs, "A.TXT;1", "in docs");
  b.AddFile(b.Root(), "ROOT.TXT;1", "in the root");
  const Image image = b.Build();
  ASSERT_TRUE(Mount(image));
  device_->failReadAt(image.DirectorySector(docs));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    bool done = true;
    bool failed = false;
    EXPECT_EQ("ls:read error\n",
              Printed([&](FILE* out, bool* f) { return ls(iso_.get(), "DOCS", false, out, f); },
                      &done, &failed));
    EXPECT_FALSE(done);
    EXPECT_TRUE(failed);
    EXPECT_EQ("read:read error\n",
              Printed([&](FILE* out, bool* f) { return read(iso_.get(), "DOCS/A.TXT", out, f); },
                      &done, &failed));
    EXPECT_FALSE(done);
    EXPECT_TRUE(failed);
    EXPECT_EQ(
        "cp:read error\n",
        Printed([&](FILE* out,
                    bool* f) { return cp(iso_.get(), "DOCS/A.TXT", "/nonexistent/x", out, f); },
                &done, &failed));
    EXPECT_TRUE(failed);
  }
  // After the failures, what is missing is still only missing, and what is there still reads.
  bool done = true;
  bool failed = true;
  EXPECT_EQ("read:file not found\n",
            Printed([&](FILE* out, bool* f) { return read(iso_.get(), "MISSING", out, f); }, &done,
                    &failed));
  EXPECT_FALSE(done);
  EXPECT_FALSE(failed);
  EXPECT_EQ("in the root",
            Printed([&](FILE* out, bool* f) { return read(iso_.get(), "ROOT.TXT", out, f); }, &done,
                    &failed));
  EXPECT_TRUE(done);
  EXPECT_FALSE(failed);
}

}  // namespace
