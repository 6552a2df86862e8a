// The eight-partition flash road: partitions "/dev/mtd0".."/dev/mtd7" laid
// out by the maker's requests on "/dev/mtd0" instead of a FIS directory.
// Nothing in the updater takes this road; it shares the working tables and
// the backup folder with the six-partition road.
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "updater/flash_internal.h"
#include "updater/internal.h"
#include "velm/updater/status.h"

namespace {

using namespace velm::updater::flash;

// True when the working table holds its eight entries and `count` records
// cover them; else logs the parameter error.
bool msys_arguments_ok(const char *func, const void *records, int count) {
    if (records && count >= UPDT_MSYS_PARTITION_COUNT && gPatchCount == UPDT_MSYS_PARTITION_COUNT) return true;
    syslog(LOG_ERR, "%s(%d): parameter error ", func, __LINE__);
    return false;
}

std::string msys_device(int index) { return "/dev/mtd" + std::to_string(index); }

// Copies a file onto partition `index` with dd, logged as `func`. 0 or -1.
int msys_write(const char *func, const std::string &source, int index) {
    std::string device = msys_device(index);
    syslog(LOG_ERR, "%s(%d): command=[/bin/dd if=\"%s\" of=\"%s\" bs=16384]", func, __LINE__, source.c_str(),
           device.c_str());
    std::string in = "if=" + source, out = "of=" + device;
    return run_logged(func, {"/bin/dd", in, out, "bs=16384"});
}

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

extern "C" int UPDTMSysGetPartitionInfo(FIS_IMAGE_DESC *pRecords, int count) {
    if (!msys_arguments_ok(__func__, pRecords, count)) return -1;
    const std::string device = msys_device(0);
    Fd fd = open_file(device.c_str(), O_RDONLY);
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", __func__, __LINE__, device.c_str(), errno);
        return -1;
    }
    uint32_t blocks[UPDT_MSYS_PARTITION_COUNT] = {};
    if (velm::platform::device_request(fd.get(), VELM_MTD_GET_PARTITIONS, blocks) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition sizes of %s, errno = %d", __func__, __LINE__, device.c_str(),
               errno);
        return -1;
    }
    // The driver's answer must describe a flash that exists: a larger sum
    // would give starts and sizes beyond it (and beyond 32 bits).
    uint64_t total = 0;
    for (uint32_t b : blocks) total += b;
    if (total > UPDT_MSYS_FLASH_UNITS) {
        syslog(LOG_ERR, "%s(%d): partition sizes exceed the flash (%llu blocks)", __func__, __LINE__,
               static_cast<unsigned long long>(total));
        return -1;
    }
    uint32_t start = 0;
    for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i) {
        FIS_IMAGE_DESC &record = pRecords[i];
        std::memset(&record, 0, sizeof record);
        std::strncpy(record.name, gPatchTable[i].name, sizeof record.name - 1);
        record.flash_base = start;
        record.size = blocks[i] * UPDT_MSYS_ERASE_BLOCK;
        // Nothing tells how much of a partition is used: count all of it, so
        // that a kept partition is never taken for room to spare.
        record.data_length = record.size;
        start += record.size;
    }
    return UPDT_MSYS_PARTITION_COUNT;
}

extern "C" int UPDTMSysInitPatchInfo(FIS_IMAGE_DESC *pRecords, int count) {
    if (!msys_arguments_ok(__func__, pRecords, count)) return -1;
    gEraseBlockSize = UPDT_MSYS_ERASE_BLOCK;
    syslog(LOG_ERR, "Available flash units = %d blocks, eraseblock = %d bytes", UPDT_MSYS_FLASH_UNITS,
           UPDT_MSYS_ERASE_BLOCK);
    long total = 0;
    for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i) {
        int blocks = plan_entry(__func__, gPatchTable[i], pRecords[i]);
        if (blocks < 0) return -1;
        total += blocks;
    }
    if (total > UPDT_MSYS_FLASH_UNITS) {
        syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d blocks)", __func__, __LINE__,
               static_cast<int>(total));
        return -1;
    }
    return 0;
}

extern "C" int UPDTMSysFormat(const uint32_t *pBlocks, int count) {
    if (!pBlocks || count != UPDT_MSYS_PARTITION_COUNT) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    const std::string device = msys_device(0);
    Fd fd = open_device_rw(__func__, device.c_str());
    if (!fd) return -1;
    uint32_t units = UPDT_MSYS_FLASH_UNITS;
    if (velm::platform::device_request(fd.get(), VELM_MTD_FORMAT, &units) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to format %s, errno = %d", __func__, __LINE__, device.c_str(), errno);
        return -1;
    }
    uint32_t blocks[UPDT_MSYS_PARTITION_COUNT];
    for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i) blocks[i] = pBlocks[i];
    if (velm::platform::device_request(fd.get(), VELM_MTD_SET_PARTITIONS, blocks) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to partition %s, errno = %d", __func__, __LINE__, device.c_str(), errno);
        return -1;
    }
    return 0;
}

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
        if (ErrUPDTAdjustPartitionSize(gPatchTable, UPDT_MSYS_PARTITION_COUNT) < 0) {
            syslog(LOG_ERR, "%s(%d): fail to resize", __func__, __LINE__);
            return -1;
        }
        uint32_t blocks[UPDT_MSYS_PARTITION_COUNT];
        for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i)
            blocks[i] = static_cast<uint32_t>(blocks_of(gPatchTable[i].size, UPDT_MSYS_ERASE_BLOCK));
        if (UPDTMSysFormat(blocks, UPDT_MSYS_PARTITION_COUNT) < 0) return -1;
    } else {
        for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i)
            if (gPatchTable[i].fneedupdate) sources[i] = source_of(i, gIsGroupUpdate != 0);
    }

    for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i) {
        if (!repartition && !gPatchTable[i].fneedupdate) continue;
        if (sources[i].empty() || msys_write(__func__, sources[i], i) < 0) {
            syslog(LOG_ERR, "%s(%d): fail to write [%s]", __func__, __LINE__, gPatchTable[i].name);
            return -1;
        }
        UPDTSetProgress('P', 65 + 5 * i);
    }
    return 0;
}

extern "C" int UPDTMSysRollBack(const FIS_IMAGE_DESC *pRecords, int count) {
    if (!msys_arguments_ok(__func__, pRecords, count)) return -1;
    // The patch re-partitioned when its plan left the recorded layout.
    bool repartitioned = false;
    for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i)
        repartitioned |= gPatchTable[i].start != pRecords[i].flash_base || gPatchTable[i].size != pRecords[i].size;
    if (repartitioned) {
        uint32_t blocks[UPDT_MSYS_PARTITION_COUNT];
        for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i)
            blocks[i] = static_cast<uint32_t>(blocks_of(pRecords[i].size, UPDT_MSYS_ERASE_BLOCK));
        if (UPDTMSysFormat(blocks, UPDT_MSYS_PARTITION_COUNT) < 0) return -1;
    }
    // Every partition that can be restored is, even after one that cannot.
    int result = 0;
    for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i) {
        std::string name = record_name(pRecords[i]);
        if (msys_write(__func__, backup_file(name.c_str()), i) < 0) {
            syslog(LOG_ERR, "%s(%d): fail to recover [%s]", __func__, __LINE__, name.c_str());
            result = -1;
            continue;
        }
        UPDTSetProgress('P', 65 + 5 * i);
    }
    return result;
}
