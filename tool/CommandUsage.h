// CommandUsage: the usage lines of the commands that came after read, cp and ls, and of the ls
// options that came with them. Each such command prints its own line when its arguments do not
// fit, before the image is opened, instead of the generic two lines that the first commands keep
// ("usage: ISO9660.exe isoImage comand ..." for a short command line, byte for byte as before).
// Writes only to `out`; nothing is allocated.
#ifndef ISO9660_COMMANDUSAGE_H_
#define ISO9660_COMMANDUSAGE_H_

#include <cstdio>

// Whether the `count` arguments after `command` fit the command's usage. When they do not, prints
// the command's own usage line on `out` and returns false:
//   extract [-k] path hostDir    exactly these
//   ls -R|-lR|-Rl directory      a directory after the option
//   boot [-k] [hostDir]          BootArgumentsFit (BootCommand.h)
// Every other command (read, cp, ls and ls -l, info, a name the tool does not know) fits here;
// the tool's own checks take them.
bool FitsItsUsage(const char* command, int count, char* const* args, FILE* out);

#endif  // ISO9660_COMMANDUSAGE_H_
