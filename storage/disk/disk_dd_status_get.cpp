/*
 * Reads how far a disk's outside copy has come from its "done/total" progress file, shifting both
 * numbers right by 20 bits, so 3145728 is reported as 3. Without a live copy it returns 0 and
 * leaves the outputs untouched, so callers should preset them.
 */
#include <cstdio>
#include <string>

#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

using namespace velm::storage::disk;

int VELMDiskDdStatusGet(const char *szDisk, uint64_t *pDone, uint64_t *pTotal) {
    if (!szDisk || !pDone || !pTotal) return -1;
    std::string path;
    int pid = 0;
    if (!live_copy_file(szDisk, path, pid)) return 0;
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f) return 0;
    unsigned long long done = 0, total = 0;
    const int n = std::fscanf(f, "%llu/%llu\n", &done, &total);
    std::fclose(f);
    if (n != 2) return -1;
    *pDone = done >> 20;
    *pTotal = total >> 20;
    return 0;
}
