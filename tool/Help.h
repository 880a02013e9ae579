// The tool's own texts: --help (the command line, every command and option, the exit statuses)
// and --version. Both write to `out` and report whether everything was written.
#ifndef ISO9660_HELP_H_
#define ISO9660_HELP_H_

#include <cstdio>

// Prints the help text. Returns false when `out` could not take it.
bool PrintHelp(FILE* out);

// Prints "ISO9660 VERSION" with the version the build was made from. Returns false when `out`
// could not take it.
bool PrintVersion(FILE* out);

#endif  // ISO9660_HELP_H_
