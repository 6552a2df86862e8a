/*
 * Plans gPatchTable against the flash records: it reads the erase block size, derives the flash
 * span, then has plan_entry fill each entry from its package image or its record. The device table
 * must be filled before the call, or the directory's device is not found. gEraseBlockSize must be
 * set before the loop, since planning divides by it.
 */
#include <mtd/mtd-user.h>
#include <syslog.h>

#include "common/diag.h"
#include "updater/flash_internal.h"

VELM_SOURCE_NAME("updater_lib");

extern "C" int UPDTInitPatchInfo(FIS_IMAGE_DESC *pRecords, int count) {
    if (!pRecords || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    const char *fis_device = SzUPDTGetDeviceByName("FIS Directory");
    mtd_info_user info{};
    if (!fis_device || VELMMTDGetDeviceInfo(fis_device, &info, sizeof info) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get device info", __func__, __LINE__);
        return -1;
    }
    gEraseBlockSize = info.erasesize;
    if (gEraseBlockSize == 0) {
        syslog(LOG_ERR, "%s(%d): gEraseBlockSize == 0", __func__, __LINE__);
        return -1;
    }

    int zimage = GetIdxByName("zImage", pRecords, count);
    int fis = GetIdxByName("FIS Directory", pRecords, count);
    if (zimage < 0 || fis < 0) return -1;
    uint64_t first = pRecords[zimage].flash_base;
    uint64_t fis_base = pRecords[fis].flash_base, fis_size = pRecords[fis].size;
    if (first >= fis_base || fis_size == 0) {
        syslog(LOG_ERR, "%s(%d): ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", __func__, __LINE__,
               static_cast<unsigned long>(fis_base), static_cast<unsigned long>(first),
               static_cast<unsigned long>(fis_size));
        syslog(LOG_ERR, "%s(%d): flashsize == 0", __func__, __LINE__);
        return -1;
    }
    // What lies before zImage is not counted: zImage at 0x40000 and a directory at 0x7F0000 of
    // 0x10000 bytes give 0x7C0000, or 124 blocks of 64 KB.
    uint64_t flash_size = fis_base + fis_size - first;
    syslog(LOG_ERR, "flashsize = 0x%08X, eraseblock = 0x%08X", static_cast<unsigned>(flash_size), gEraseBlockSize);

    long total = 0;
    for (int i = 0; i < gPatchCount; ++i) {
        UPDT_PATCH_ENTRY &entry = gPatchTable[i];
        int idx = GetIdxByName(entry.name, pRecords, count);
        if (idx < 0) {
            syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", __func__, __LINE__, i, entry.name);
            return -1;
        }
        // An entry kept as it is returns 0 blocks, so the total covers only images to be written.
        int blocks = velm::updater::flash::plan_entry(__func__, entry, pRecords[idx]);
        // Entries planned before a failure stay changed in gPatchTable.
        if (blocks < 0) return -1;
        total += blocks;
    }
    if (total > static_cast<long>(flash_size / gEraseBlockSize)) {
        syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d)", __func__, __LINE__,
               static_cast<int>(total));
        return -1;
    }
    return 0;
}
