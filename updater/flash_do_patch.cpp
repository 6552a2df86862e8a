/*
 * Writes the planned images to their flash partitions, entry by entry from gPatchTable. The plan
 * is resized first if an entry lacks room, then the total for the progress is summed. Each entry
 * to update gets its partition set to the planned place and size, is erased, written and verified
 * in up to three tries, and only then recorded in the FIS directory. The first entry that fails
 * ends the run, and entries finished before it stay written.
 */
#include <syslog.h>

#include <cstring>

#include "common/diag.h"
#include "updater/flash_internal.h"
#include "updater/internal.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr int kTries = 3;

// One try at erasing, writing and verifying the image of one entry.
bool write_once(const UPDT_PATCH_ENTRY &entry, const char *device, const std::string &image, size_t attempt) {
    // The log lines name the exported function, not this helper.
    static const char func[] = "UPDTDoPatch";
    if (VELMMTDUnlock(device) < 0) {
        syslog(LOG_ERR, "%s: unlock [%s] fail", func, device);
        return false;
    }
    syslog(LOG_ERR, "%s:%d(%s) Try to Erase MTD Partition(%s), [%zd/%d]...", kVelmSourceName, __LINE__, func, device,
           attempt, kTries);
    // Flash must be erased before it is written, so a failed write or verify sends the caller back
    // through unlock and erase as well.
    if (VELMMTDErasePartition(device) < 0) {
        syslog(LOG_ERR, "%s: VELMMTDErasePartition() fail", func);
        return false;
    }
    syslog(LOG_ERR, "%s:%d(%s) Try to Write MTD Partition(%s), [%zd/%d]...", kVelmSourceName, __LINE__, func, device,
           attempt, kTries);
    if (UPDTCopyFile(image.c_str(), device, entry.datalen, 16384) < 0) return false;
    syslog(LOG_ERR, "%s:%d(%s) Try to Verify MTD Partition(%s), [%zd/%d]...", kVelmSourceName, __LINE__, func, device,
           attempt, kTries);
    return UPDTVerifyFile(image.c_str(), device, entry.datalen, 8192) == 0;
}

}  // namespace

extern "C" int UPDTDoPatch(FIS_IMAGE_DESC *pRecords, int count) {
    if (!pRecords || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    for (int i = 0; i < gPatchCount; ++i) {
        // One negative balance is enough: the adjustment takes the whole table, so it runs at most
        // once. It has to come before the loop below, which uses each entry's start and size.
        if (gPatchTable[i].balance >= 0) continue;
        syslog(LOG_ERR, "%s(%d): NEED RESIZE THE PARTITION", __func__, __LINE__);
        if (ErrUPDTAdjustPartitionSize(gPatchTable, gPatchCount) < 0) {
            syslog(LOG_ERR, "%s(%d): fail to resize", __func__, __LINE__);
            return -1;
        }
        break;
    }

    gTotalPatchBytes = 0;
    // Each image counts twice, once for the copy and once for reading it back. Images of 1000 and
    // 500 bytes give a total of 3000, and written_before is 2000 after the first.
    for (int i = 0; i < gPatchCount; ++i)
        if (gPatchTable[i].fneedupdate) gTotalPatchBytes += 2 * static_cast<int64_t>(gPatchTable[i].datalen);

    int64_t written_before = 0;
    for (int i = 0; i < gPatchCount; ++i) {
        const UPDT_PATCH_ENTRY &entry = gPatchTable[i];
        if (!entry.fneedupdate) {
            syslog(LOG_ERR, "%s: skip updating [%s]", __func__, entry.name);
            continue;
        }
        const char *device = SzUPDTGetDeviceByName(entry.name);
        if (!device) {
            syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
            return -1;
        }
        if (VELMMTDModifyPartitionSize(device, entry.start, entry.size) < 0) {
            syslog(LOG_ERR, "%s: VELMMTDModifyPartitionSize() fail", __func__);
            return -1;
        }
        std::string image = velm::updater::flash::package_path(entry.file);
        bool written = false;
        for (size_t attempt = 0; attempt < kTries && !written; ++attempt) {
            // Drops the bytes counted by a failed try, so that a retry does not push the progress
            // past the total.
            gDonePatchBytes = written_before;
            velm::updater::flash::write_patch_progress(true);
            written = write_once(entry, device, image, attempt);
        }
        if (!written) {
            FLASH_LOG("Try to Update [%s] %zd counts failed ...", device, static_cast<size_t>(kTries));
            return -1;
        }
        written_before += 2 * static_cast<int64_t>(entry.datalen);

        // The directory entry changes only after a verified write, so it does not describe an
        // image that failed. The zeroed struct and the copy of one byte less than the field keep
        // the name terminated.
        VELM_MTD_FIS_ENTRY fis{};
        std::strncpy(fis.name, entry.name, sizeof fis.name - 1);
        fis.start = entry.start;
        fis.size = entry.size;
        fis.datalen = entry.datalen;
        if (VELMMTDModifyFISEntry(gszDevMtdPartition, &fis) < 0) {
            syslog(LOG_ERR, "%s: VELMMTDModifyFISEntry() fail", __func__);
            return -1;
        }
        syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, entry.name);
    }
    return 0;
}
