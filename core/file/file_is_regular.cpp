/*
 * Tells whether a path, links followed, names a regular file; null gives 0.
 */
#include <sys/stat.h>

#include "velm/core/file.h"

extern "C" int VLIBCFileIsRegular(const char *szPath) {
    struct stat st;
    return szPath && stat(szPath, &st) == 0 && S_ISREG(st.st_mode);
}
