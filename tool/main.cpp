// ISO9660: lists and reads the file system of an ISO 9660 image.
//
//   ISO9660 [--names=iso|joliet|rockridge|udf|auto] isoImage read file    prints the file's bytes
//   ISO9660 [--names=...] isoImage cp file hostFile
//   ISO9660 [--names=...] isoImage ls [-l] directory
//   ISO9660 [--names=...] isoImage ls -R|-lR|-Rl directory      every directory below too
//   ISO9660 [--names=...] isoImage extract [-k] path hostDir    the tree (or file) below hostDir
//   ISO9660 [--names=...] isoImage info      describes the volume; needs no directory tree
//   ISO9660 [--names=...] --json isoImage ls -l|-lR directory   one JSON object per entry
//   ISO9660 --json isoImage info                                the volume as one JSON object
//   ISO9660 [--names=...] isoImage ls -0|-R0 directory   names, or paths, ended by NUL bytes
//   ISO9660 [--names=...] isoImage boot [-k] [hostDir]   lists or writes what makes it boot
//   ISO9660 [--names=...] isoImage mount [-f] [-o OPTIONS] mountPoint   a read-only FUSE mount
//   ISO9660 --help | --version
//
// Options come before the image; an image whose name begins with '-' is given as ./-name.
// Exit status 0 when the command did its job; 1 for a usage error, an image that cannot be opened
// or recognised, an unknown command, a path that names no file or directory to work on, and a
// read or write that failed.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "BootCommand.h"
#include "CString.h"
#include "CommandUsage.h"
#include "Commands.h"
#include "FailureWords.h"
#include "Help.h"
#include "ISO9660.h"
#include "ImageMount.h"
#include "JsonInfo.h"
#include "JsonListing.h"
#include "NulListing.h"
#include "UdfInfo.h"
#include "VirtualCD.h"

namespace {

void PrintUsage() {
  printf("usage: ISO9660.exe isoImage comand [option|file|directory|\n");
  printf("command: read, ls, cp\n");
}

struct NameOption {
  const char* text;
  ISO9660NameSource source;
};

const NameOption kNameOptions[] = {
    {"--names=iso", ISO9660_NAMES_PRIMARY},
    {"--names=joliet", ISO9660_NAMES_JOLIET},
    {"--names=rockridge", ISO9660_NAMES_ROCK_RIDGE},
    {"--names=auto", ISO9660_NAMES_AUTO},
    {"--names=udf", ISO9660_NAMES_UDF},
};

// Takes the options in front of the image path: argv[*first] onwards. False, after printing
// why, for an option the tool does not know.
bool TakeOptions(int argc, char** argv, int* first, ISO9660NameSource* source, bool* json) {
  while (*first < argc && argv[*first][0] == '-') {
    const char* option = argv[*first];
    bool known = strcmp(option, "--json") == 0;
    if (known) *json = true;
    for (const NameOption& name : kNameOptions) {
      if (strcmp(option, name.text) == 0) {
        *source = name.source;
        known = true;
      }
    }
    if (!known) {
      printf("unknown option %s\n", option);
      return false;
    }
    ++*first;
  }
  return true;
}

// Standard output could not be written (error: the errno value of the failed write, 0 when not
// known): status 1, said in words on a terminal.
int OutputFailed(int error) {
  SayOutputFailure(error);
  return 1;
}

// The run's status once standard output is flushed: 1 when it could not be written, whichever
// command wrote it.
int Finish(int status) {
  if (fflush(stdout) != 0) return OutputFailed(errno);
  // A write that failed before left no reason that can still be trusted.
  return ferror(stdout) ? OutputFailed(0) : status;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit then fails with EFBIG, and takes the way of every failed
  // write (the file is not left cut short, the failure is told), instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);
  // A failure that prints only a number, or nothing, is said in words on a terminal too.
  EnableFailureWords(STDERR_FILENO);
  // --help and --version stand alone: no image, no other argument.
  if (argc == 2 && strcmp(argv[1], "--help") == 0)
    return PrintHelp(stdout) ? 0 : OutputFailed(errno);
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    return PrintVersion(stdout) ? 0 : OutputFailed(errno);
  }
  int first = 1;
  ISO9660NameSource names = ISO9660_NAMES_PRIMARY;
  bool json = false;
  if (!TakeOptions(argc, argv, &first, &names, &json)) {
    PrintUsage();
    return 1;
  }
  // Without options argv[first] is argv[1], as the usage lines count.
  argc -= first - 1;
  argv += first - 1;
  // The newer commands print their own usage line, before the image is opened.
  if (argc >= 3 && !FitsItsUsage(argv[2], argc - 3, argv + 3, stdout)) return 1;
  // info and boot are the commands that may take no argument.
  const bool isInfo = argc >= 3 && strcmp(argv[2], "info") == 0;
  const bool isBoot = argc >= 3 && strcmp(argv[2], "boot") == 0;
  if (argc <= 3 && !isInfo && !isBoot) {
    PrintUsage();
    return 1;
  }
  const char* isoImage = argv[1];
  const char* command = argv[2];
  const char* arg1 = argc > 3 ? argv[3] : nullptr;
  const char* arg2 = argc > 4 ? argv[4] : nullptr;

  FILE* fp = fopen(isoImage, "rb");
  if (fp == nullptr) {
    printf("file %s can not read\n", isoImage);
    return 1;
  }
  VirtualCD* cd = new VirtualCD(fp);
  ISO9660* iso = new ISO9660(cd, TarnAPI::CString("", -1));

  int status = 0;
  if (isInfo) {
    // Reads the descriptors itself, so it answers even where Initialize would fail; the names
    // option changes nothing in what it prints.
    bool failed = false;
    const uint64_t size = ImageFileSize(fp);
    if (!(json ? infoJson(cd, size, stdout, &failed) : info(cd, size, stdout, &failed)) || failed) {
      status = 1;
    }
  } else if (isBoot) {
    // Reads the catalog and the system area itself, and the tree only where a size needs it.
    bool failed = false;
    if (!boot(iso, cd, ImageFileSize(fp), argc - 3, argv + 3, stdout, &failed) || failed) {
      status = 1;
    }
  } else if (!iso->Initialize(names)) {
    const int error = iso->GetLastError();
    if (json) {
      // The same failures as objects, so that a reader of JSON lines is never handed text.
      printf(error == ISO9660_ERROR_NO_ROCK_RIDGE ? "{\"error\":\"no Rock Ridge names\"}\n"
             : error == ISO9660_ERROR_NO_JOLIET   ? "{\"error\":\"no Joliet names\"}\n"
             : error == ISO9660_ERROR_NO_UDF      ? "{\"error\":\"no UDF file system\"}\n"
             : error == ISO9660_ERROR_UDF_DAMAGED
                 ? "{\"error\":\"UDF file system unreadable\"}\n"
                 : "{\"error\":\"initialize error\",\"code\":%d}\n",
             error);
      SayOpenFailure(isoImage, error, cd, ImageFileSize(fp));
    } else if (error == ISO9660_ERROR_NO_ROCK_RIDGE) {
      printf("no Rock Ridge names on this image\n");
    } else if (error == ISO9660_ERROR_NO_JOLIET) {
      printf("no Joliet names on this image\n");
    } else if (error == ISO9660_ERROR_NO_UDF) {
      printf("no UDF file system on this image\n");
    } else if (error == ISO9660_ERROR_UDF_DAMAGED) {
      // Why, as info says it.
      UdfInfo udf;
      ReadUdfInfo(cd, &udf);
      printf("UDF file system unreadable (%s)\n", udf.readable ? "root directory" : udf.failure);
    } else {
      printf("Initialize Error = %d\n", error);
      SayOpenFailure(isoImage, error, cd, ImageFileSize(fp));
    }
    status = 1;
  } else {
    // A command that did not do its job, for whatever reason, ends the run with status 1, so
    // that a script can trust the status alone.
    bool done = false;
    bool failed = false;
    if (strcmp(command, "read") == 0) {
      done = read(iso, arg1, stdout, &failed);
    } else if (strcmp(command, "cp") == 0 && arg2 == nullptr) {
      PrintUsage();
    } else if (strcmp(command, "cp") == 0) {
      done = cp(iso, arg1, arg2, stdout, &failed);
    } else if (strcmp(command, "mount") == 0) {
      done = mountImage(iso, cd, fileno(fp), isoImage, argc - 3, argv + 3, stdout, &failed);
    } else if (strcmp(command, "extract") == 0) {
      done = extract(iso, argc - 3, argv + 3, stdout, &failed);
    } else if (strcmp(command, "ls") == 0 && (strcmp(arg1, "-0") == 0)) {
      done = lsNul(iso, arg2, stdout, &failed);
    } else if (strcmp(command, "ls") == 0 &&
               (strcmp(arg1, "-R0") == 0 || strcmp(arg1, "-0R") == 0)) {
      done = lsRecursiveNul(iso, arg2, stdout, &failed);
    } else if (strcmp(command, "ls") == 0 && json &&
               (strcmp(arg1, "-R") == 0 || strcmp(arg1, "-lR") == 0 || strcmp(arg1, "-Rl") == 0)) {
      done = lsRecursiveJson(iso, arg2, stdout, &failed);
    } else if (strcmp(command, "ls") == 0 && json) {
      done = lsJson(iso, strcmp(arg1, "-l") == 0 ? arg2 : arg1, stdout, &failed);
    } else if (strcmp(command, "ls") == 0 &&
               (strcmp(arg1, "-R") == 0 || strcmp(arg1, "-lR") == 0 || strcmp(arg1, "-Rl") == 0)) {
      done = lsRecursive(iso, arg2, strcmp(arg1, "-R") != 0, stdout, &failed);
    } else if (strcmp(command, "ls") == 0 && strcmp(arg1, "-l") == 0) {
      done = ls(iso, arg2, true, stdout, &failed);
    } else if (strcmp(command, "ls") == 0) {
      done = ls(iso, arg1, false, stdout, &failed);
    } else {
      printf("command %s not supported\n", command);
    }
    if (!done || failed) status = 1;
  }

  delete iso;
  delete cd;
  fclose(fp);
  return Finish(status);
}
