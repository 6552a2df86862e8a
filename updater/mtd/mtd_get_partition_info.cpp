/*
 * Reads the FIS directory of an MTD device one descriptor at a time, converts it to host byte
 * order and returns the number of entries. With a null buffer and size 0 it only counts, so a
 * caller can learn the needed bytes from pcbUsed and call again.
 */
#include <endian.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "updater/flash_internal.h"

namespace {

// Copies the bytes out because raw has no guaranteed alignment for a 32-bit load. Bytes 00 00 01
// 00 give 256 on any host.
uint32_t be32_at(const unsigned char *raw, size_t offset) {
    uint32_t value;
    std::memcpy(&value, raw + offset, sizeof value);
    return be32toh(value);
}

// Decodes one on-flash descriptor field by field.
void decode(const unsigned char *raw, FIS_IMAGE_DESC *desc) {
    std::memset(desc, 0, sizeof *desc);
    std::memcpy(desc->name, raw, sizeof desc->name);
    desc->name[sizeof desc->name - 1] = '\0';  // a name of 16 bytes would run on
    desc->flash_base = be32_at(raw, 0x10);
    desc->mem_base = be32_at(raw, 0x14);
    desc->size = be32_at(raw, 0x18);
    desc->entry_point = be32_at(raw, 0x1C);
    desc->data_length = be32_at(raw, 0x20);
    std::memcpy(desc->_pad, raw + 0x24, sizeof desc->_pad);
    desc->desc_cksum = be32_at(raw, 0xF8);
    desc->file_cksum = be32_at(raw, 0xFC);
}

}  // namespace

static_assert(sizeof(FIS_IMAGE_DESC) == FIS_IMAGE_DESC_SIZE);

extern "C" int VELMMTDGetPartitionInfo(const char *szDevice, FIS_IMAGE_DESC *pBuf, int cbBuf, int *pcbUsed) {
    if (!szDevice || !pcbUsed || (pBuf && cbBuf < 1) || (!pBuf && cbBuf != 0)) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    velm::updater::flash::Fd fd = velm::updater::flash::open_file(szDevice, O_RDONLY);
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    int count = 0;
    for (;;) {
        unsigned char raw[FIS_IMAGE_DESC_SIZE];
        ssize_t got = ::read(fd.get(), raw, sizeof raw);
        // A short read is an error too, so a directory that reaches the end of the device without
        // an end mark fails. It is logged with errno 0, as read sets none then.
        if (got != static_cast<ssize_t>(sizeof raw)) {
            syslog(LOG_ERR, "%s(%d): failed to read from %s(errno = %d)", __func__, __LINE__, szDevice,
                   got < 0 ? errno : 0);
            return -1;
        }
        // Erased flash reads as 0xFF, so a name starting with that byte marks the first unused
        // slot and ends the list.
        if (raw[0] == 0xFF) break;
        if (pBuf) {
            // Needs room for the entry about to be stored, not just for those before it. On
            // failure the earlier entries stay in pBuf and pcbUsed is not set.
            if (static_cast<long>(count + 1) * FIS_IMAGE_DESC_SIZE > cbBuf) {
                syslog(LOG_ERR, "%s(%d): not enough memory", __func__, __LINE__);
                return -1;
            }
            decode(raw, &pBuf[count]);
        }
        ++count;
    }
    *pcbUsed = count * FIS_IMAGE_DESC_SIZE;
    return count;
}
