/*
 * Prints the tool's help text or its version line to a stream the caller passes in. The help is a
 * constant table that PrintHelp walks from top to bottom, so the order of the rows is the order of
 * the output. Both printers end in Finish, which turns the state of the stream into their result;
 * the stream stays open.
 */
#include "Help.h"

#include "ISO9660Version.h"

namespace {

// One line of the help text. A row with a description prints as an indented two-column line;
// a row without one (a heading, the synopsis, an empty line) prints as it stands. A new command
// or option is one more row.
struct HelpRow {
  const char* item;
  // Null, not an empty text, marks a row without a second column: the test is on the pointer.
  const char* description;
};

// A description too long for one line goes on in a further row with an empty item, as under exit
// status 1: its 22 leading spaces put the text below the description above.
const HelpRow kHelp[] = {
    {"usage: ISO9660 [--names=iso|joliet|rockridge|udf|auto] [--json] isoImage command [arguments]",
     nullptr},
    {"       ISO9660 --help | --version", nullptr},
    {"", nullptr},
    {"commands:", nullptr},
    {"read file", "print the file's bytes on standard output"},
    {"cp file hostFile", "copy the file into a host file, replacing it only when whole"},
    {"ls directory", "list a directory, one name per line"},
    {"ls -l directory", "list it in long form: size, month, day, year, name"},
    {"ls -R directory", "list it and every directory below it, a section each"},
    {"ls -lR directory", "the same in long form (also -Rl)"},
    {"ls -0 directory", "the names, each ended by a NUL byte (for xargs -0)"},
    {"ls -R0 directory", "the path of every entry below, each ended by a NUL byte"},
    {"extract path hostDir", "write the directory's tree, or the file, below hostDir"},
    {"extract -k path hostDir", "the same, keeping host files that exist already"},
    {"info", "describe the volume: identifiers, dates, descriptors, UDF, boot catalog"},
    {"boot", "list what makes the image boot: El Torito images, partitions, system area"},
    {"boot hostDir", "write each of them as a file below hostDir"},
    {"boot -k hostDir", "the same, keeping host files that exist already"},
    {"mount mountPoint", "mount the image read-only there (FUSE); fusermount3 -u ends it"},
    {"mount -f mountPoint", "the same in the foreground, until SIGINT or SIGTERM"},
    {"mount -o OPTIONS mountPoint", "with FUSE's mount options and uid=, gid=, umask="},
    {"", nullptr},
    {"options (before the image):", nullptr},
    {"--names=iso", "the primary volume's names (the default)"},
    {"--names=joliet", "the Joliet tree's names"},
    {"--names=rockridge", "the Rock Ridge names, links and modes"},
    {"--names=udf", "the UDF file system's names, links and modes"},
    {"--names=auto", "Rock Ridge, else UDF, else Joliet, else the primary names"},
    {"--json", "ls -l, ls -lR and info print JSON: an object per entry a line"},
    {"--help", "print this help and end"},
    {"--version", "print the version and end"},
    {"", nullptr},
    {"Paths inside the image are relative to its root, without a leading /: . is the root,",
     nullptr},
    {"DOCS/README.TXT a file in DOCS; names match exactly, without the ;1 version suffix.",
     nullptr},
    {"Results and messages go to standard output; on a terminal, standard error also shows",
     nullptr},
    {"the progress of extract and a failure in words. See man ISO9660 for the details.", nullptr},
    {"", nullptr},
    {"exit status:", nullptr},
    {"0", "the command did its job"},
    {"1", "usage error, unknown option or command, unusable image, a path that"},
    {"", "names nothing to work on, failed read or write"},
};

// Wide enough for the longest item; longer items push their description along.
const int kItemWidth = 18;

// Flushing comes first, so that an error in writing the last buffered bytes counts. ferror then
// catches an earlier failure, since the stream's error mark stays set even when the final flush
// succeeds.
bool Finish(FILE* out) { return fflush(out) == 0 && !ferror(out); }

}  // namespace

// The fprintf results go unchecked because Finish finds any write error at the end.
bool PrintHelp(FILE* out) {
  for (const HelpRow& row : kHelp) {
    if (row.description == nullptr) {
      fprintf(out, "%s\n", row.item);
    } else {
      // Descriptions start after 2 + 18 + 2 = 22 characters. "extract path hostDir" has 20
      // characters, so its description starts two columns further right.
      fprintf(out, "  %-*s  %s\n", kItemWidth, row.item, row.description);
    }
  }
  return Finish(out);
}

bool PrintVersion(FILE* out) {
  fprintf(out, "ISO9660 %s\n", ISO9660_VERSION);
  return Finish(out);
}
