// Names on a terminal: which bytes print as they are, and the listing under a pseudo-terminal,
// where a hostile name must not reach the terminal's control sequences.

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "TerminalText.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/RunTool.h"

namespace {

TEST(TerminalTextTest, PrintableCharactersAreWholeWellFormedSequences) {
  struct Case {
    std::string text;
    size_t length;
  };
  const Case cases[] = {
      {"a", 1},
      {" ", 1},
      {"~", 1},
      {"\x1F", 0},              // C0 control
      {"\x1B[2J", 0},           // ESC
      {"\x7F", 0},              // DEL
      {"\xC2\x85", 0},          // NEL, a C1 control
      {"\xC2\x9F", 0},          // last C1 control
      {"\xC2\xA0", 2},          // no-break space, the first character after them
      {"\xC3\xA9", 2},          // e acute
      {"\xC0\xAF", 0},          // overlong '/'
      {"\xC1\xBF", 0},          // overlong
      {"\xE0\x9F\xBF", 0},      // overlong three-byte form
      {"\xE4\xB8\xAD", 3},      // CJK
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xEF\xBF\xBD", 3},      // U+FFFD
      {"\xF0\x8F\xBF\xBF", 0},  // overlong four-byte form
      {"\xF0\x9D\x84\x9E", 4},  // outside the BMP
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\x80", 0},          // a continuation byte alone
      {"\xE4\xB8", 0},      // cut short by the end
      {"\xE4\x41\xAD", 0},  // second byte no continuation
      {"\xE4\xB8\x41", 0},  // third byte no continuation
      {"\xFF", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(c.length, PrintableCharLength(c.text.data(), c.text.data() + c.text.size()));
  }
}

// Runs the tool with its standard output on a pseudo-terminal and returns what arrived there.
std::string RunOnTerminal(const std::vector<std::string>& args) {
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv;
    std::string tool = ToolPath();
    argv.push_back(&tool[0]);
    std::vector<std::string> copies(args);
    for (std::string& arg : copies) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(terminal, buffer, sizeof(buffer));
    if (n <= 0) break;  // EIO once the tool has ended and closed its side
    out.append(buffer, size_t(n));
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return out;
}

TEST(TerminalTextTest, ListingOnATerminalHidesControlBytesAndAPipeGetsThemAsRecorded) {
  ImageBuilder b;
  b.AddFile(b.Root(), "A\x1B[2J\x07Z;1", "x");
  b.AddFile(b.Root(), "CAF\xC3\x89;1", "y");
  b.AddFile(b.Root(), "NEL\xC2\x85;1", "z");
  TempDir dir;
  ASSERT_TRUE(b.Build().WriteTo(dir.File("hostile.iso")));
  const std::string image = dir.File("hostile.iso");

  ToolRun piped = RunTool({image, "ls", "."});
  EXPECT_EQ(".\n..\nA\x1B[2J\x07Z\nCAF\xC3\x89\nNEL\xC2\x85\n", piped.out);
  // The terminal turns each line feed into a carriage return and a line feed.
  EXPECT_EQ(".\r\n..\r\nA?[2J?Z\r\nCAF\xC3\x89\r\nNEL??\r\n",
            RunOnTerminal({image, "ls", "."}));
  EXPECT_EQ(std::string::npos, RunOnTerminal({image, "ls", "-l", "."}).find('\x1B'));
}

}  // namespace
