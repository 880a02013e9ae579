// Interrupts a program at a moment chosen by what it does, not by a clock: the program runs under
// the process tracer, which stops it as it enters its first system call that writes into a file
// it made (open with O_CREAT | O_EXCL, or O_TMPFILE), sends it a signal there and lets it go. So a
// test of what an interrupt leaves behind hits the middle of a copy every time.
#ifndef ISO9660_TESTS_SUPPORT_INTERRUPT_H_
#define ISO9660_TESTS_SUPPORT_INTERRUPT_H_

#include <functional>
#include <string>
#include <vector>

#include "support/RunTool.h"

struct InterruptedRun {
  bool traced = false;   // false when the system does not let the test trace the program
  bool stopped = false;  // whether the moment came and the signal was sent
  ToolRun run;           // standard output and error, and the exit status (128 + signal)
};

// Runs `program` with `args`, standard input /dev/null, every signal at its default disposition
// except those in `ignored`, which the program starts with ignored, and no core dumps. At the
// moment described above it calls atStop() (the program is still stopped), sends `signal` and
// stops tracing.
InterruptedRun RunInterrupted(const std::string& program, const std::vector<std::string>& args,
                              int signal, const std::vector<int>& ignored,
                              const std::function<void()>& atStop);

// The signals that a user, a terminal, a closed pipe, a timer or a limit may send a program and
// that end it by default, as the tests send them.
const std::vector<int>& TerminatingSignals();

#endif  // ISO9660_TESTS_SUPPORT_INTERRUPT_H_
