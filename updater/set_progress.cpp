#include <cstdio>

#include "velm/updater/status.h"

extern "C" int UPDTSetProgress(char phase, int value) {
    // Six blanks cover whatever a longer earlier record left behind.
    char record[32];
    snprintf(record, sizeof(record), "%c:%d:      ", phase, value);
    return UPDTWriteStatusFile(UPDT_PROGRESS_FILE, record, 1);
}
