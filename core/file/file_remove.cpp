#include <unistd.h>

#include <cstdio>

#include "velm/core/file.h"

// Thin wrappers of the C library calls.
extern "C" int VLIBCFileRemove(const char *szPath) { return std::remove(szPath); }

extern "C" int VLIBCFileRename(const char *szOld, const char *szNew) { return std::rename(szOld, szNew); }

extern "C" void VLIBCFileUnlink(const char *szPath) { (void)unlink(szPath); }
