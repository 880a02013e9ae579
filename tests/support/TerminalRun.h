// Runs the built tool with standard error on a pseudo-terminal, as a person at a terminal runs it,
// and standard output captured through a pipe (or sent to a file), so that a test sees apart what
// reaches each. The terminal is put in raw mode, so its bytes arrive exactly as written (no line
// feed becomes a carriage return and line feed).
#ifndef ISO9660_TESTS_SUPPORT_TERMINALRUN_H_
#define ISO9660_TESTS_SUPPORT_TERMINALRUN_H_

#include <string>
#include <vector>

struct TerminalRun {
  std::string out;       // standard output (empty when it went to a file)
  std::string terminal;  // what reached standard error, the terminal
  int status = -1;       // exit status, or 128 + signal number
};

// Runs the tool with args; standard input is /dev/null. When stdoutPath is not empty standard
// output goes to that file (opened for writing, e.g. /dev/full). A run that cannot be set up
// reports status -1 and the reason in `terminal`.
TerminalRun RunWithTerminalError(const std::vector<std::string>& args,
                                 const std::string& stdoutPath = std::string());

#endif  // ISO9660_TESTS_SUPPORT_TERMINALRUN_H_
