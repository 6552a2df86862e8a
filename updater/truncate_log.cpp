/*
 * Clears the update log once it exceeds 10000 bytes; a missing log is ignored.
 */
#include <sys/stat.h>

#include "velm/core/error.h"
#include "velm/updater/status.h"

namespace {
constexpr off_t kLogLimit = 10000;
}

extern "C" void UPDTTruncateLog(void) {
    struct stat st;
    if (stat(UPDT_LOG_FILE, &st) == 0 && st.st_size > kLogLimit) VLIBCErrorLogClear(UPDT_LOG_FILE);
}
