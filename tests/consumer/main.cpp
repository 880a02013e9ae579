// Lists the root directory of the image named by argv[1] through the installed library.
#include <cstdio>

#include <ISO9660/ISO9660.h>
#include <ISO9660/ISO9660Version.h>
#include <ISO9660/VirtualCD.h>

int main(int argc, char** argv) {
  FILE* fp = argc > 1 ? fopen(argv[1], "rb") : nullptr;
  if (fp == nullptr) return 2;
  VirtualCD cd(fp);
  int status = 1;
  {
    ISO9660 iso(&cd, TarnAPI::CString("", -1));
    if (iso.Initialize()) {
      System::Array<DirectoryEntry*> entries = iso.GetFileSystemEntries(TarnAPI::CString("."));
      printf("ISO9660 %s:", ISO9660_VERSION);
      for (int i = 0; i < entries.get_Length(); ++i) printf(" %s", (const char*)entries[i]->name);
      printf("\n");
      status = 0;
    }
  }
  fclose(fp);
  return status;
}
