#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_read_lines");

extern "C" int VLIBCFileReadLines(const char *szFile, VLIBCSzList **ppList) {
    if (!szFile || !ppList || !*ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::UniqueFile in = velm::open_text_stream(szFile);  // a FIFO never holds the open
    if (!in) return VLIBC_FAIL(VELMERR_OPEN);
    // Pieces of at most 1023 characters: a longer line becomes several items.
    char piece[1024];
    while (std::fgets(piece, sizeof piece, in.get())) {
        if (VLIBCSzListPush(ppList, piece) < 0) return -1;
    }
    if (std::ferror(in.get())) return VLIBC_FAIL(VELMERR_READ);
    return 0;
}
