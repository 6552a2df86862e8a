/*
 * Compares an image file with what its device holds, block by block. The file sets the pace: its
 * end ends the loop, and the device is asked only for as many bytes as the file just gave, so
 * flash contents beyond the image are ignored. Each matching block also advances the global byte
 * count behind the patch progress.
 */
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "common/diag.h"
#include "updater/flash_internal.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

// Reads up to `want` bytes, retrying short reads; the count read, or -1.
ssize_t read_full(int fd, char *buf, size_t want) {
    size_t done = 0;
    while (done < want) {
        ssize_t got = ::read(fd, buf + done, want - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // Only end of file leaves the count below `want`, so a short result means the data ran
        // out.
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

extern "C" int UPDTVerifyFile(const char *szFile, const char *szDevice, int64_t length, int cbBlock) {
    using velm::updater::flash::Fd;
    Fd file, device;
    if (!velm::updater::flash::open_image_and_device(__func__, szFile, szDevice, length, cbBlock, O_RDONLY, file,
                                                     device))
        return -1;
    size_t block = static_cast<size_t>(cbBlock);
    // The nothrow form gives null on failure, which is logged and returned as -1 instead of
    // throwing out of a C function.
    std::unique_ptr<char[]> expected(new (std::nothrow) char[block]);
    std::unique_ptr<char[]> actual(new (std::nothrow) char[block]);
    if (!expected || !actual) {
        FLASH_LOG("malloc [%zd] fail: (%d) %s.", static_cast<ssize_t>(2 * block), ENOMEM,
                 strerror(ENOMEM));
        return -1;
    }
    int fault = velm::updater::flash::injected_fault("read", szDevice);
    int64_t offset = 0;
    for (;;) {
        ssize_t got = read_full(file.get(), expected.get(), block);
        if (got < 0) {
            FLASH_LOG("read file [%s] error: (%d) %s.", szFile, errno, strerror(errno));
            return -1;
        }
        if (got == 0) break;
        // An injected fault sets errno and yields -1 through the comma expression, taking the same
        // path as a real read error. With 4096-byte blocks and a 10000-byte file, the device reads
        // are 4096, 4096 and 1808 bytes.
        ssize_t have = fault ? (errno = fault, -1) : read_full(device.get(), actual.get(), static_cast<size_t>(got));
        if (have != got) {
            // A device that ends early sets no errno, so EIO stands in for it in the log.
            int err = have < 0 ? errno : EIO;
            FLASH_LOG("read file [%s] error: (%d) %s.", szDevice, err, strerror(err));
            return -1;
        }
        if (std::memcmp(expected.get(), actual.get(), static_cast<size_t>(got)) != 0) {
            FLASH_LOG("compare file [%s] vs [%s] error at offset 0x%lld", szFile, szDevice,
                     static_cast<long long>(offset));
            return -1;
        }
        offset += got;
        gDonePatchBytes += got;
        velm::updater::flash::write_patch_progress();
    }
    if (offset < length)
        FLASH_LOG("read file [%s] only %lld bytes, %lld bytes needed: (%d) %s.", szFile,
                 static_cast<long long>(offset), static_cast<long long>(length), errno, strerror(errno));
    return 0;
}
