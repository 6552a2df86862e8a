#include "common/diag.h"
#include "updater/internal.h"
#include "velm/core/file.h"
#include "velm/updater/status.h"

VELM_SOURCE_NAME("updater");

namespace velm::updater {

int set_extra_message(const char *text) {
    // The key setter rewrites the file by name, keeping its owner: first
    // make sure root's own regular file stands there (another user cannot
    // swap it in "/tmp" afterwards), never a FIFO that would hold it up.
    if (!open_status_file(UPDT_MESSAGE_FILE, false)) {
        VELM_LOG(LOG_ERR, "cannot open %s [%m]", UPDT_MESSAGE_FILE);
        return -1;
    }
    return VLIBCFileSetKeyValue(UPDT_MESSAGE_FILE, "extramsg", text, "%s=\"%s\"\n") == 1 ? 0 : -1;
}

}  // namespace velm::updater
