#include <fcntl.h>
#include <unistd.h>

#include "common/rewrite.h"
#include "velm/core/error.h"

extern "C" void VLIBCErrorLogClear(const char *szFile) {
    if (!szFile) return;
    // Opened as the log's other writers open it: a FIFO at the name is
    // refused at once, never waited on.
    const velm::UniqueFd fd = velm::open_regular(szFile, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd) (void)fsync(fd.get());
}
