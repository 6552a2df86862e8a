/*
 * Appends the text of a file to the caller's list line by line, with newlines kept, and returns 0
 * rather than a count.
 */
#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_read_lines");

extern "C" int VLIBCFileReadLines(const char *szFile, VLIBCSzList **ppList) {
    if (!szFile || !ppList || !*ppList) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    velm::UniqueFile in(std::fopen(szFile, "re"));
    if (!in) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        return -1;
    }
    // Pieces of at most 1023 characters: a longer line becomes several items.
    char piece[1024];
    while (std::fgets(piece, sizeof piece, in.get())) {
        if (VLIBCSzListPush(ppList, piece) < 0) return -1;
    }
    // fgets() returns null at the end of the file and on an error alike; the stream's error flag
    // tells them apart.
    if (std::ferror(in.get())) {
        VLIBC_ERR_SET(VELMERR_READ);
        return -1;
    }
    return 0;
}
