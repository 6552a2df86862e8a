// Which disks the swap list may name: the internal ones, by their index.
#include "common/diag.h"
#include "storage/disk/internal.h"

VELM_SOURCE_NAME("swap_disk_number");

namespace velm::storage::disk {

int swap_disk_number(const char *disk, std::string &number) {
    if (!disk) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    DISK_PATH_INFO info{};
    if (VELMDiskPathParse(disk, &info) != 0) {
        VELM_LOG(LOG_ERR, "Failed to parse disk %s topology", disk);
        return -1;
    }
    if (info.portBits != DISK_CONTAINER_INTERNAL) return 0;
    number = std::to_string(info.index);
    return 1;
}

}  // namespace velm::storage::disk
