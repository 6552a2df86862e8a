// The flash patch plan: the tables of the six RedBoot images, which of them
// the package changes, how many erase blocks each needs, and where blocks
// are taken from when an image no longer fits its partition.
#include <mtd/mtd-user.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "common/diag.h"
#include "updater/flash_internal.h"
#include "common/run.h"

VELM_SOURCE_NAME("updater_lib");

// The six RedBoot images of the flash, in flash order.
extern "C" const UPDT_PATCH_ENTRY gDefaultPatchTable[UPDT_DEFAULT_PATCH_COUNT] = {
    {"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0},
    {"zImage", "zImage", 0, 0, 0, 0, 0, 0},
    {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0},
    {"vendor", "vendor", 0, 0, 0, 0, 0, 0},
    {"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0},
    {"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0},
};

extern "C" const UPDT_PARTITION_DEVICE gDefaultPartitionDeviceTable[UPDT_DEFAULT_PATCH_COUNT + 1] = {
    {"RedBoot", "/dev/mtd0"},
    {"zImage", "/dev/mtd1"},
    {"rd.gz", "/dev/mtd2"},
    {"vendor", "/dev/mtd3"},
    {"RedBoot Config", "/dev/mtd4"},
    {"FIS Directory", "/dev/mtd5"},
    {nullptr, nullptr},
};

extern "C" {
UPDT_PATCH_ENTRY gPatchTable[UPDT_PATCH_MAX];
int gPatchCount;
UPDT_PARTITION_DEVICE gPartitionDeviceTable[UPDT_PATCH_MAX + 1];
uint32_t gEraseBlockSize;
int64_t gTotalPatchBytes;
int64_t gDonePatchBytes;
}

// ---- Names, devices and checksums -----------------------------------------

extern "C" int GetIdxByName(const char *szName, const FIS_IMAGE_DESC *pRecords, int count) {
    if (!szName || !pRecords) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    for (int i = 0; i < count; ++i)
        if (::strcasecmp(szName, velm::updater::flash::record_name(pRecords[i]).c_str()) == 0) return i;
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", __func__, __LINE__, szName);
    return -1;
}

extern "C" const char *SzUPDTGetDeviceByName(const char *szName) {
    if (!szName) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return nullptr;
    }
    for (const UPDT_PARTITION_DEVICE *entry = gPartitionDeviceTable; entry->name; ++entry)
        if (::strcasecmp(szName, entry->name) == 0) return entry->device;
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", __func__, __LINE__, szName);
    return nullptr;
}

// The partitions whose place and size never change.
extern "C" int UPDTIsFixedPartition(const char *szName) {
    if (!szName) return 0;
    for (const char *fixed : {"vendor", "RedBoot Config", "FIS Directory"})
        if (::strcasecmp(szName, fixed) == 0) return 1;
    return 0;
}

extern "C" int UPDTGetCksum(const char *szFile, char *szCrc, char *szLength) {
    if (!szFile || !szCrc || !szLength) return -1;
    szCrc[0] = szLength[0] = '\0';
    // The file is one argument of cksum, never shell text.
    velm::RunResult run =
        velm::run_program({"/usr/bin/cksum", szFile}, velm::RunOptions().with_out(velm::Stream::capture()));
    if (run.status < 0) {
        syslog(LOG_ERR, "Fail to get checksum of %s\n", szFile);
        return -1;
    }
    std::sscanf(run.out.c_str(), "%15s %15s", szCrc, szLength);
    return 0;
}

// ---- Planning each entry ---------------------------------------------------

extern "C" int UPDTKeepPartitionInfo(UPDT_PATCH_ENTRY *pEntry, const FIS_IMAGE_DESC *pRecord) {
    pEntry->start = pRecord->flash_base;
    pEntry->size = pRecord->size;
    pEntry->datalen = pRecord->data_length;
    pEntry->delta = 0;
    pEntry->fneedupdate = 0;
    pEntry->balance = static_cast<int>(pRecord->size / gEraseBlockSize) -
                      velm::updater::flash::blocks_of(pRecord->data_length, gEraseBlockSize);
    return 0;
}

namespace velm::updater::flash {

namespace {

// An image of the package, opened as a regular file without blocking (a
// FIFO or device at its name would hold the updater or read for ever) and
// read whole. False with errno when it is missing, no regular file,
// unreadable or too long; ENOENT only when nothing is at its name.
// An image's length goes into a 32-bit FIS entry.
bool read_image(const std::string &path, std::string &bytes) {
    return read_whole(path.c_str(), bytes, false, UINT32_MAX);
}

// True when the boot loader image, padded with 0xFF to the partition's
// length, is what the old flash O holds there (or the partition cannot be
// read, in which case the boot loader is left alone). O is the flash, unless
// the plan is made against the backup an earlier, cut-off run left: that
// run may already have written the package's boot loader, and the old one
// is then only in the backup.
bool boot_loader_unchanged(const std::string &image, const FIS_IMAGE_DESC &record) {
    std::string flash;
    if (const std::string *old = kept_backup_copy(record_name(record))) {
        flash = *old;
    } else {
        char device[32];
        std::snprintf(device, sizeof device, "%s%d", "/dev/mtd", 0);
        if (!read_whole(device, flash, true)) return true;
    }
    if (image.size() > flash.size()) return false;
    std::string padded = image;
    padded.resize(flash.size(), '\xFF');
    return padded == flash;
}

}  // namespace

int plan_entry(const char *func, UPDT_PATCH_ENTRY &entry, const FIS_IMAGE_DESC &record) {
    const std::string path = package_path(entry.file);
    std::string image;
    int blocks = 0;
    if (!read_image(path, image) && errno == ENOENT) {
        syslog(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", func, __LINE__, entry.file);
        UPDTKeepPartitionInfo(&entry, &record);
    } else if (image.empty()) {
        // Not a regular file, unreadable, or empty: an empty image would
        // erase the partition and then fail every write try; refuse it before
        // the flash is touched.
        syslog(LOG_ERR, "%s(%d): file [%s] is no image", func, __LINE__, entry.file);
        return -1;
    } else if (std::strcmp(entry.file, "RedBoot.msys") == 0 && boot_loader_unchanged(image, record)) {
        syslog(LOG_ERR, "Skipping %s due to the checksum matches", entry.file);
        UPDTKeepPartitionInfo(&entry, &record);
    } else {
        entry.start = record.flash_base;
        entry.size = record.size;
        entry.datalen = static_cast<uint32_t>(image.size());
        blocks = blocks_of(entry.datalen, gEraseBlockSize);
        entry.balance = static_cast<int>(entry.size / gEraseBlockSize) - blocks;
        entry.delta = 0;
        entry.fneedupdate = 1;
    }
    syslog(LOG_ERR,
           "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08lX] nblock[%d] balance[%d] "
           "fneedupdate[%d]",
           entry.name, entry.file, entry.start, entry.size, static_cast<unsigned long>(entry.datalen), blocks,
           entry.balance, entry.fneedupdate);
    return blocks;
}

bool records_apart(const char *func, const FIS_IMAGE_DESC *records, int count) {
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            const FIS_IMAGE_DESC &a = records[i], &b = records[j];
            const uint64_t a_end = uint64_t{a.flash_base} + a.size, b_end = uint64_t{b.flash_base} + b.size;
            if (a.size == 0 || b.size == 0 || a_end <= b.flash_base || b_end <= a.flash_base) continue;
            syslog(LOG_ERR,
                   "%s(%d): the FIS records [%s] 0x%08lX+0x%08lX and [%s] 0x%08lX+0x%08lX overlap; "
                   "refusing to plan against them",
                   func, __LINE__, record_name(a).c_str(), static_cast<unsigned long>(a.flash_base),
                   static_cast<unsigned long>(a.size), record_name(b).c_str(),
                   static_cast<unsigned long>(b.flash_base), static_cast<unsigned long>(b.size));
            return false;
        }
    }
    return true;
}

bool lay_out_target(const char *func) {
    for (int i = 0; i < gPatchCount; ++i) {
        if (gPatchTable[i].balance >= 0) continue;
        syslog(LOG_ERR, "%s(%d): NEED RESIZE THE PARTITION", func, __LINE__);
        if (ErrUPDTAdjustPartitionSize(gPatchTable, gPatchCount) < 0) {
            syslog(LOG_ERR, "%s(%d): fail to resize", func, __LINE__);
            return false;
        }
        break;
    }
    return target_images_readable(func);
}

bool target_images_readable(const char *func) {
    for (int i = 0; i < gPatchCount; ++i) {
        const UPDT_PATCH_ENTRY &entry = gPatchTable[i];
        std::string image;
        if (!entry.fneedupdate) continue;
        if (!read_image(package_path(entry.file), image) || image.size() != entry.datalen) {
            syslog(LOG_ERR, "%s(%d): the image [%s] cannot be read whole (errno = %d); nothing is written", func,
                   __LINE__, entry.file, errno);
            return false;
        }
    }
    return true;
}

}  // namespace velm::updater::flash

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
    // Records that overlap (a run cut between two FIS entries of a move)
    // describe no flash that can be written: one image would land on another.
    if (!velm::updater::flash::records_apart(__func__, pRecords, count)) return -1;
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
        int blocks = velm::updater::flash::plan_entry(__func__, entry, pRecords[idx]);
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

// ---- Re-planning when an image does not fit --------------------------------

namespace {

// A partition may give blocks when it is neither fixed nor the boot loader,
// and its image is in the package: giving moves or shrinks it, so it must be
// rewritten, and only an image at hand can be.
bool can_give(const UPDT_PATCH_ENTRY &entry) {
    return !UPDTIsFixedPartition(entry.name) && std::strcmp(entry.file, "RedBoot.msys") != 0 && entry.fneedupdate;
}

}  // namespace

extern "C" int ErrUPDTAdjustPartitionSize(UPDT_PATCH_ENTRY *pTable, int count) {
    if (!pTable || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    // Plan on a copy: the table changes only when the whole plan holds.
    std::vector<UPDT_PATCH_ENTRY> plan(pTable, pTable + count);
    for (int i = 0; i < count; ++i) {
        // A fixed partition keeps its place and size, so it cannot grow.
        if (plan[i].balance < 0 && UPDTIsFixedPartition(plan[i].name)) {
            syslog(LOG_ERR, "%s(%d): negative balance", __func__, __LINE__);
            return -1;
        }
        while (plan[i].balance < 0) {
            // The largest balance gives; on a tie the earlier entry.
            int donor = -1;
            for (int j = 0; j < count; ++j)
                if (j != i && can_give(plan[j]) && (donor < 0 || plan[j].balance > plan[donor].balance)) donor = j;
            if (donor < 0 || plan[donor].balance < 1) {
                syslog(LOG_ERR, "%s(%d): negative balance", __func__, __LINE__);
                return -1;
            }
            --plan[donor].balance;
            --plan[donor].delta;
            ++plan[i].balance;
            ++plan[i].delta;
        }
    }

    int shift = 0;
    for (UPDT_PATCH_ENTRY &entry : plan) {
        if (UPDTIsFixedPartition(entry.name)) {
            if (shift != 0) {  // the partitions before it would overrun it
                syslog(LOG_ERR, "%s(%d): cannot move fixed partition [%s]", __func__, __LINE__, entry.name);
                return -1;
            }
            continue;
        }
        if (shift == 0 && entry.delta == 0) continue;
        if (!entry.fneedupdate) {  // it would move, but there is no image to write there
            syslog(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", __func__, __LINE__, entry.file);
            return -1;
        }
        entry.start += static_cast<uint32_t>(shift) * gEraseBlockSize;
        entry.size += static_cast<uint32_t>(entry.delta) * gEraseBlockSize;
        entry.fneedupdate = 1;
        shift += entry.delta;
    }
    std::copy(plan.begin(), plan.end(), pTable);
    return 0;
}
