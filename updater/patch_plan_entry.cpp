#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "updater/flash_internal.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("updater_lib");

namespace velm::updater::flash {

namespace {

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

int plan_entry(const char *func, UPDT_PATCH_ENTRY &entry, const FIS_IMAGE_DESC &record) {
    std::string image = package_path(entry.file);
    struct stat st {};
    int blocks = 0;
    if (::stat(image.c_str(), &st) < 0) {
        syslog(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", func, __LINE__, entry.file);
        UPDTKeepPartitionInfo(&entry, &record);
    } else if (std::strcmp(entry.file, "RedBoot.msys") == 0 && boot_loader_unchanged(image)) {
        syslog(LOG_ERR, "Skipping %s due to the checksum matches", entry.file);
        UPDTKeepPartitionInfo(&entry, &record);
    } else {
        // An empty image would erase the partition and then fail every
        // write try; refuse it before the flash is touched.
        if (!S_ISREG(st.st_mode) || st.st_size == 0 || st.st_size > static_cast<off_t>(UINT32_MAX)) {
            syslog(LOG_ERR, "%s(%d): file [%s] is no image", func, __LINE__, entry.file);
            return -1;
        }
        entry.start = record.flash_base;
        entry.size = record.size;
        entry.datalen = static_cast<uint32_t>(st.st_size);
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

}  // namespace velm::updater::flash
