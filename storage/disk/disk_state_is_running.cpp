/*
 * Tells from sysfs whether the kernel lists the disk's state as running; a null path or an
 * unreadable state file counts as not running.
 */
#include <cstdio>
#include <cstring>

#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

using namespace velm::storage::disk;

int VELMDiskStateIsRunning(const char *szDevPath) {
    if (!szDevPath) return 0;
    char path[256];
    std::snprintf(path, sizeof path, "/sys/block/%s/device/state", strip_dev(szDevPath).c_str());
    FILE *f = std::fopen(path, "re");
    if (!f) return 0;
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    // Comparing seven characters ignores the newline that fgets keeps.
    return got && std::strncmp(line, "running", 7) == 0 ? 1 : 0;
}
