/*
 * Writes the planned sources to the flash in one of two ways, chosen by the balances in
 * gPatchTable. If any balance is negative, the whole flash is formatted to new sizes and every
 * partition is written back; otherwise only the entries marked fneedupdate are written. The table
 * must be planned beforehand, since the balances, sizes and flags are all taken from it.
 */
#include <sys/stat.h>
#include <syslog.h>

#include "updater/flash_internal.h"
#include "updater/internal.h"
#include "velm/updater/status.h"

namespace {

using namespace velm::updater::flash;

bool is_file(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What partition i is written from: its image, or else its backup (a group
// update keeps none). Empty when there is neither.
std::string source_of(int i, bool need_image) {
    const UPDT_PATCH_ENTRY &entry = gPatchTable[i];
    std::string image = package_path(entry.file);
    if (is_file(image)) return image;
    if (need_image) return {};
    std::string backup = backup_file(entry.name);
    return is_file(backup) ? backup : std::string();
}

}  // namespace

extern "C" int UPDTMSysDoPatch(FIS_IMAGE_DESC *pRecords, int count) {
    if (!msys_arguments_ok(__func__, pRecords, count)) return -1;
    bool repartition = false;
    for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i) repartition |= gPatchTable[i].balance < 0;

    std::string sources[UPDT_MSYS_PARTITION_COUNT];
    if (repartition) {
        syslog(LOG_ERR, "%s(%d): NEED RE-PARTITION!!", __func__, __LINE__);
        // The format erases the whole flash: before it, every partition
        // needs something to be written back from.
        for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i) {
            sources[i] = source_of(i, gIsGroupUpdate != 0);
            if (sources[i].empty()) {
                syslog(LOG_ERR, "%s(%d): failed to update. [%s] does not exist", __func__, __LINE__,
                       package_path(gPatchTable[i].file).c_str());
                return -1;
            }
        }
        // Must come before the block counts are taken, as they are computed from the sizes in the
        // table passed here. A failure at this point leaves the flash unformatted.
        if (ErrUPDTAdjustPartitionSize(gPatchTable, UPDT_MSYS_PARTITION_COUNT) < 0) {
            syslog(LOG_ERR, "%s(%d): fail to resize", __func__, __LINE__);
            return -1;
        }
        uint32_t blocks[UPDT_MSYS_PARTITION_COUNT];
        for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i)
            blocks[i] = static_cast<uint32_t>(blocks_of(gPatchTable[i].size, UPDT_MSYS_ERASE_BLOCK));
        if (UPDTMSysFormat(blocks, UPDT_MSYS_PARTITION_COUNT) < 0) return -1;
    } else {
        // A source that is not found stays an empty string, which the write loop turns into an
        // error.
        for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i)
            if (gPatchTable[i].fneedupdate) sources[i] = source_of(i, gIsGroupUpdate != 0);
    }

    for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i) {
        if (!repartition && !gPatchTable[i].fneedupdate) continue;
        // The first failure ends the loop, so partitions before it stay written and those after it
        // are not attempted.
        if (sources[i].empty() || msys_write(__func__, sources[i], i) < 0) {
            syslog(LOG_ERR, "%s(%d): fail to write [%s]", __func__, __LINE__, gPatchTable[i].name);
            return -1;
        }
        // Progress follows the partition index, not the number written: partition 0 reports 65 and
        // partition 2 reports 75, even if partition 1 was skipped.
        UPDTSetProgress('P', 65 + 5 * i);
    }
    return 0;
}
