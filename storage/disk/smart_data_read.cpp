/*
 * Reads a disk's SMART values, and its thresholds when asked, into host-order structures.
 * smart_device_open supplies the descriptor and the command interface, which fills a raw 512-byte
 * block for the decoders. One block serves both reads, so the values are decoded before the
 * thresholds are fetched.
 */
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "common/diag.h"
#include "common/owners.h"
#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("smart_data_read");

using velm::storage::disk::ata_word;
using velm::storage::disk::decode_thresholds;
using velm::storage::disk::decode_values;

namespace velm::storage::disk {

void decode_values(const unsigned char *b, SMART_VALUES *v) {
    v->revision = ata_word(b, 0);
    // Thirty 12-byte entries follow the revision word: entry 1 starts at byte 14, and the table
    // ends at 2 + 360 = 362, where the status fields begin.
    for (int i = 0; i < 30; ++i) {
        const unsigned char *e = b + 2 + i * 12;
        SMART_ATTRIBUTE &a = v->attr[i];
        a.id = e[0];
        a.flags = static_cast<uint16_t>(e[1] | e[2] << 8);  // little-endian, at an odd offset
        a.current = e[3];
        a.worst = e[4];
        std::memcpy(a.raw, e + 5, 6);
        a.reserved = e[11];
    }
    v->offlineStatus = b[362];
    v->selfTestStatus = b[363];
    // ata_word takes a word index, so byte offset 364 is halved.
    v->offlineTime = ata_word(b, 364 / 2);
    v->vendor = b[366];
    v->offlineCapability = b[367];
    v->smartCapability = ata_word(b, 368 / 2);
    std::memcpy(v->rest, b + 370, sizeof v->rest);
    v->checksum = b[511];
}

// Same 12-byte stride as the values table, with ten reserved bytes after the id and threshold.
void decode_thresholds(const unsigned char *b, SMART_THRESHOLDS *t) {
    t->revision = ata_word(b, 0);
    for (int i = 0; i < 30; ++i) {
        t->entry[i].id = b[2 + i * 12];
        t->entry[i].threshold = b[3 + i * 12];
        std::memcpy(t->entry[i].reserved, b + 4 + i * 12, 10);
    }
    std::memcpy(t->rest, b + 362, sizeof t->rest);
    t->checksum = b[511];
}

}  // namespace velm::storage::disk

int SmartDataRead(const char *szDev, SMART_VALUES *pValues, SMART_THRESHOLDS *pThresholds) {
    if (!szDev || !pValues) {
        syslog(LOG_ERR, "%s(%d) Bad parameter", __func__, __LINE__);
        return -1;
    }
    SMART_COMMAND_INTERFACE iface = nullptr;
    const velm::UniqueFd fd = velm::storage::disk::smart_device_open(szDev, iface, __func__, __LINE__);
    if (!fd) return -1;
    const bool sas = iface == sas_command_interface;
    unsigned char block[512];
    int ret = 0;
    // The values read gets a second try before it fails; a SAS interface fails at once, without
    // sending a command.
    if (sas || (iface(fd.get(), SMART_CMD_READ_VALUES, block) != 0 && iface(fd.get(), SMART_CMD_READ_VALUES, block) != 0)) {
        syslog(LOG_ERR, "%s(%d) read value %s fail", __func__, __LINE__, szDev);
        ret = -1;
    } else {
        decode_values(block, pValues);
        if (pThresholds) {
            // On failure here the return is -1 although pValues is already filled.
            if (iface(fd.get(), SMART_CMD_READ_THRESHOLDS, block) != 0 || VELMSmartChecksum512(block) != 0) {
                syslog(LOG_ERR, "%s(%d) read threshhold %s fail", __func__, __LINE__, szDev);
                ret = -1;
            } else {
                decode_thresholds(block, pThresholds);
            }
        }
    }
    return ret;
}
