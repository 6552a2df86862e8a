#include <sys/wait.h>
#include <syslog.h>

#include <cstdlib>

#include "common/diag.h"
#include "velm/updater/flash.h"

VELM_SOURCE_NAME("updater_lib");

// Runs a fixed command line through the shell; text from outside must never
// reach it (run such programs with an argument vector instead).
extern "C" int UPDTExecute(const char *szCommand) {
    if (!szCommand) return -1;
    int status = std::system(szCommand);
    int ret = -1;
    if (status >= 0 && WIFEXITED(status)) ret = WEXITSTATUS(status);
    if (ret != 0) {  // ended by a signal counts as a failure too
        VELM_LOG(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, szCommand, ret);
        return -1;
    }
    return 0;
}
