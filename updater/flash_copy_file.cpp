/*
 * Copies an image file to a flash device block by block until the file ends, counting the bytes
 * for the progress record. Both descriptors are opened together before the copy and close
 * themselves on every return. Erasing and verifying are left to the caller, as UPDTDoPatch does
 * around this call.
 */
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "common/diag.h"
#include "updater/flash_internal.h"

VELM_SOURCE_NAME("updater_lib");

extern "C" int UPDTCopyFile(const char *szFile, const char *szDevice, int64_t length, int cbBlock) {
    using velm::updater::flash::Fd;
    Fd in, out;
    if (!velm::updater::flash::open_image_and_device(__func__, szFile, szDevice, length, cbBlock, O_WRONLY, in, out))
        return -1;
    std::unique_ptr<char[]> block(new (std::nothrow) char[static_cast<size_t>(cbBlock)]);
    if (!block) {
        FLASH_LOG("malloc [%zd] fail: (%d) %s.", static_cast<ssize_t>(cbBlock), ENOMEM,
                 strerror(ENOMEM));
        return -1;
    }
    // A nonzero value makes the first write fail with that errno, without touching the device.
    int fault = velm::updater::flash::injected_fault("write", szDevice);
    int64_t copied = 0;
    for (;;) {
        ssize_t got = ::read(in.get(), block.get(), static_cast<size_t>(cbBlock));
        if (got < 0) {
            if (errno == EINTR) continue;
            FLASH_LOG("read file [%s] error: (%d) %s.", szFile, errno, strerror(errno));
            return -1;
        }
        if (got == 0) break;
        ssize_t put = fault ? (errno = fault, -1) : ::write(out.get(), block.get(), static_cast<size_t>(got));
        // A short write is a failure too; it sets no errno, so EIO is reported for it.
        if (put != got) {
            int err = put < 0 ? errno : EIO;
            FLASH_LOG("write file [%s] error: (%d) %s.", szDevice, err, strerror(err));
            return -1;
        }
        copied += got;
        // Shared with UPDTDoPatch, which sets it back before each try.
        gDonePatchBytes += got;
        velm::updater::flash::write_patch_progress();
    }
    if (copied < length)
        FLASH_LOG("read file [%s] only %lld bytes, %lld bytes needed: (%d) %s.", szFile,
                 static_cast<long long>(copied), static_cast<long long>(length), errno, strerror(errno));
    return 0;
}
