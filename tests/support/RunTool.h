// Runs the built tool as a separate process and captures what it prints on standard output and
// its exit status, so that command-line tests see exactly what a user sees.
#ifndef ISO9660_TESTS_SUPPORT_RUNTOOL_H_
#define ISO9660_TESTS_SUPPORT_RUNTOOL_H_

#include <string>
#include <vector>

#include "gtest/gtest.h"

struct ToolRun {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  int status = -1;  // exit status, or 128 + signal number when a signal ended the process
};

// Runs `program` with `args` (argv[1] on), with the extra environment entries "NAME=value" in
// `env`, each in place of an inherited entry of its name. Standard input is /dev/null. When stdoutPath is not empty, standard output goes to that
// file instead of being captured. When fileSizeLimit is not negative, the program may make files
// of at most that many bytes (RLIMIT_FSIZE), SIGXFSZ at its default disposition, as under
// `ulimit -f`.
ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {},
                   const std::string& stdoutPath = std::string(), long long fileSizeLimit = -1);

// The tool under test, and the copy linked with the allocation tracer (empty when the build has
// none).
std::string ToolPath();
std::string LeakTracedToolPath();

// Runs the tool with args. When the traced copy exists it runs it too, with its report in a
// temporary file, and adds a test failure unless it printed the same bytes, ended with the same
// status and reported no leak. Returns the plain tool's run.
ToolRun RunTool(const std::vector<std::string>& args);

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object is destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Compares file contents without printing megabytes when they differ: the sizes and the first
// byte that differs.
::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual);

// The names in dir that start with a '.', other than "." and ".." themselves: the temporary files
// that cp makes.
std::vector<std::string> HiddenFiles(const std::string& dir);

// Reads a whole host file; false when it cannot be opened.
bool ReadHostFile(const std::string& path, std::string* contents);
bool WriteHostFile(const std::string& path, const std::string& contents);

#endif  // ISO9660_TESTS_SUPPORT_RUNTOOL_H_
