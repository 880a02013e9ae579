/*
 * Compares the command name with the few that have a usage rule here; other names fall through to
 * true.
 */
#include "CommandUsage.h"

#include <cstring>

#include "BootCommand.h"

namespace {

bool Is(const char* text, const char* expected) { return strcmp(text, expected) == 0; }

}  // namespace

bool FitsItsUsage(const char* command, int count, char* const* args, FILE* out) {
  if (Is(command, "extract")) {
    // `-k` counts as an option only in first place: `-k dir` leaves 2 - 1 = 1 argument and fails.
    const int options = count > 0 && Is(args[0], "-k") ? 1 : 0;
    if (count - options == 2) return true;
    fprintf(out, "usage: ISO9660 [--names=...] isoImage extract [-k] path hostDir\n");
    return false;
  }
  // Testing count first keeps args[0] from being read when there is none.
  if (Is(command, "ls") && count == 1 &&
      (Is(args[0], "-R") || Is(args[0], "-lR") || Is(args[0], "-Rl"))) {
    fprintf(out, "usage: ISO9660 [--names=...] isoImage ls -R|-lR|-Rl directory\n");
    return false;
  }
  if (Is(command, "boot") && !BootArgumentsFit(count, args)) {
    fputs(kBootUsage, out);
    return false;
  }
  return true;
}
