#include <cstdio>
#include <unistd.h>

#include "velm/core/error.h"

extern "C" void VLIBCErrorLogClear(const char *szFile) {
    if (!szFile) return;
    FILE *fp = fopen(szFile, "w");
    if (!fp) return;
    fflush(fp);
    fsync(fileno(fp));
    fclose(fp);
}
