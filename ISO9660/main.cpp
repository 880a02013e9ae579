// ISO9660: lists and reads the file system of an ISO 9660 image.
//
//   ISO9660 isoImage read file       prints the file's bytes
//   ISO9660 isoImage cp file hostFile
//   ISO9660 isoImage ls [-l] directory
//   ISO9660 isoImage info            describes the volume; needs no directory tree
//   ISO9660 --help | --version
//
// Exit status 1 for a usage error, an image that cannot be opened or recognised, or a read or
// write that failed; 0 otherwise.
#include <cstdio>
#include <cstring>

#include "CString.h"
#include "Commands.h"
#include "Help.h"
#include "ISO9660.h"
#include "InfoCommand.h"
#include "VirtualCD.h"

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) return PrintHelp(stdout) ? 0 : 1;
  if (argc == 2 && strcmp(argv[1], "--version") == 0) return PrintVersion(stdout) ? 0 : 1;
  // info is the one command that takes no argument.
  if (argc <= 3 && !(argc == 3 && strcmp(argv[2], "info") == 0)) {
    printf("usage: ISO9660.exe isoImage comand [option|file|directory|\n");
    printf("command: read, ls, cp\n");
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
  if (strcmp(command, "info") == 0) {
    // Reads the descriptors itself, so it answers even where Initialize would fail.
    bool failed = false;
    info(cd, ImageFileSize(fp), stdout, &failed);
    if (failed) status = 1;
  } else if (!iso->Initialize()) {
    printf("Initialize Error = %d\n", iso->GetLastError());
    status = 1;
  } else {
    bool failed = false;
    if (strcmp(command, "read") == 0) {
      read(iso, arg1, stdout, &failed);
    } else if (strcmp(command, "cp") == 0) {
      cp(iso, arg1, arg2, stdout, &failed);
    } else if (strcmp(command, "ls") == 0 && strcmp(arg1, "-l") == 0) {
      ls(iso, arg2, true, stdout, &failed);
    } else if (strcmp(command, "ls") == 0) {
      ls(iso, arg1, false, stdout, &failed);
    } else {
      printf("command %s not supported\n", command);
    }
    if (failed) status = 1;
  }

  delete iso;
  delete cd;
  fclose(fp);
  // Output that could not be written is a failure, whichever command wrote it.
  if (fflush(stdout) != 0 || ferror(stdout)) status = 1;
  return status;
}
