#include <string>
#include <vector>

#include "common/diag.h"
#include "storage/partition/internal.h"

VELM_SOURCE_NAME("partition_clean");

// Deletes system (mode 1), data (mode 2, partitions 3 to 128) or all
// (mode 3) partitions, then makes sure the table signature is there.
extern "C" int VELMPartitionClean(const char *szDisk, int mode) {
    if (!velm::storage::is_disk_argument(szDisk)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::vector<std::string> args;
    switch (mode) {
    case PARTITION_CLEAN_ALL: args = {"--fast-delete", "-1", szDisk}; break;
    case PARTITION_CLEAN_DATA: args = {"--fast-delete", "3:128", szDisk}; break;
    case PARTITION_CLEAN_SYSTEM: args = {"--fast-delete", "1:2", szDisk}; break;
    default: break;
    }
    if (!args.empty()) {
        if (velm::storage::run_sfdisk(args) != 0) {
            VELM_LOG(LOG_DEBUG, "Failed to do '%s'", velm::storage::sfdisk_command_line(args).c_str());
        }
    }
    VELMPartitionTableAdd(szDisk);
    return 0;
}
