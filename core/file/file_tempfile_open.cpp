/*
 * Creates a uniquely named file from a template and opens it for writing; the real name replaces
 * the template's trailing XXXXXX in the caller's buffer.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/diag.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("file_tempfile_open");

extern "C" FILE *VLIBCFileTempfileOpen(char *szTemplate) {
    if (!szTemplate) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return nullptr;
    }
    int fd = mkostemp(szTemplate, O_CLOEXEC);
    if (fd < 0) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        return nullptr;
    }
    FILE *fp = fdopen(fd, "w");
    if (!fp) {
        // Without a stream nobody else owns the descriptor or the new file.
        close(fd);
        unlink(szTemplate);
        VLIBC_ERR_SET(VELMERR_OPEN);
    }
    return fp;
}
