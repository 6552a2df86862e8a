#include <mtd/mtd-user.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "updater/flash_internal.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

using velm::updater::flash::Fd;

// Pads the file with 0xFF up to `length` bytes.
bool pad_with_ones(int fd, uint64_t length) {
    struct stat st {};
    if (::fstat(fd, &st) < 0) return false;
    unsigned char ones[4096];
    std::memset(ones, 0xFF, sizeof ones);
    for (uint64_t at = static_cast<uint64_t>(st.st_size); at < length;) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(sizeof ones, length - at));
        ssize_t put = ::pwrite(fd, ones, chunk, static_cast<off_t>(at));
        if (put <= 0) return false;
        at += static_cast<uint64_t>(put);
    }
    return true;
}

// True when the boot loader image, padded with 0xFF to the partition's
// length, has the same CRC as the flash (or a CRC cannot be had, in which
// case the boot loader is left alone).
bool boot_loader_unchanged(const std::string &image) {
    char flash_crc[16], flash_length[16];
    char device[32];
    std::snprintf(device, sizeof device, "%s%d", "/dev/mtd", 0);
    if (UPDTGetCksum(device, flash_crc, flash_length) < 0 || !flash_crc[0]) return true;

    // A private scratch copy: a fixed name in /tmp could be a planted link.
    char scratch[] = "/tmp/imgbuff.XXXXXX";
    Fd fd(::mkstemp(scratch));
    if (!fd.ok()) return true;
    bool unchanged = false;
    int status = VLIBCExecWait("/bin/cp", image.c_str(), scratch, nullptr);
    if (status != 0) {
        VELM_LOG(LOG_ERR, "fail to copy Image (%s) to a temp file. WEXITSTATUS()=%d", image.c_str(), status);
    } else {
        char image_crc[16], image_length[16];
        unchanged = pad_with_ones(fd.get(), std::strtoull(flash_length, nullptr, 10)) &&
                    UPDTGetCksum(scratch, image_crc, image_length) == 0 &&
                    (!image_crc[0] || std::strcmp(flash_crc, image_crc) == 0);
    }
    ::unlink(scratch);
    return unchanged;
}

}  // namespace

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
        const FIS_IMAGE_DESC &record = pRecords[idx];
        std::string image = velm::updater::flash::package_path(entry.file);
        struct stat st {};
        int blocks = 0;
        if (::stat(image.c_str(), &st) < 0) {
            syslog(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", __func__, __LINE__, entry.file);
            UPDTKeepPartitionInfo(&entry, &record);
        } else if (std::strcmp(entry.file, "RedBoot.msys") == 0 && boot_loader_unchanged(image)) {
            syslog(LOG_ERR, "Skipping %s due to the checksum matches", entry.file);
            UPDTKeepPartitionInfo(&entry, &record);
        } else {
            if (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(UINT32_MAX)) {
                syslog(LOG_ERR, "%s(%d): file [%s] is no image", __func__, __LINE__, entry.file);
                return -1;
            }
            entry.start = record.flash_base;
            entry.size = record.size;
            entry.datalen = static_cast<uint32_t>(st.st_size);
            blocks = velm::updater::flash::blocks_of(entry.datalen, gEraseBlockSize);
            entry.balance = static_cast<int>(entry.size / gEraseBlockSize) - blocks;
            entry.delta = 0;
            entry.fneedupdate = 1;
        }
        syslog(LOG_ERR,
               "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08lX] nblock[%d] balance[%d] "
               "fneedupdate[%d]",
               entry.name, entry.file, entry.start, entry.size, static_cast<unsigned long>(entry.datalen), blocks,
               entry.balance, entry.fneedupdate);
        total += blocks;
    }
    if (total > static_cast<long>(flash_size / gEraseBlockSize)) {
        syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d)", __func__, __LINE__,
               static_cast<int>(total));
        return -1;
    }
    return 0;
}
