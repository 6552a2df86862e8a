/*
 * Checks whether a disk's SCSI host is run by the mvSata driver, by reading the proc_name files
 * found near the disk in sysfs. It returns 1 on the first match, 0 without one and -1 if the
 * search fails.
 */
#include <glob.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_is_mv_soc_driver");

using namespace velm::storage::disk;

int VELMDiskIsMvSocDriver(const char *szDisk) {
    if (!szDisk) {
        VELM_LOG(LOG_ERR, "Bad parameter");
        return -1;
    }
    char pattern[128];
    std::snprintf(pattern, sizeof pattern, "/sys/block/%s/device/../../scsi*/proc_name", base_name(szDisk).c_str());
    glob_t found{};
    const int rc = glob(pattern, 0, nullptr, &found);
    // No matching file is a normal answer of 0, not an error.
    if (rc != 0 && rc != GLOB_NOMATCH) {
        VELM_LOG(LOG_ERR, "Can't get sata chip name from pattern %s", pattern);
        globfree(&found);
        return -1;
    }
    int ret = 0;
    for (size_t i = 0; i < found.gl_pathc && !ret; ++i) {
        FILE *f = std::fopen(found.gl_pathv[i], "re");
        if (!f) {
            VELM_LOG(LOG_ERR, "can't open %s", found.gl_pathv[i]);
            continue;
        }
        char line[16] = {};
        // Comparing over the length read accepts the name with or without its newline. The line[0]
        // test matters because a comparison of zero characters would match.
        if (std::fgets(line, sizeof line, f) && line[0] && std::strncmp(line, "mvSata\n", std::strlen(line)) == 0)
            ret = 1;
        std::fclose(f);
    }
    globfree(&found);
    return ret;
}
