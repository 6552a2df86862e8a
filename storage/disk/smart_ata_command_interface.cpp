/*
 * Sends a SMART command to a disk through HDIO_DRIVE_CMD. ata_command_of supplies the registers,
 * and the reply is copied to data only after the request succeeds. The caller's buffer needs 512
 * bytes for commands that read and one byte for the power mode.
 */
#include <linux/hdreg.h>

#include <cerrno>
#include <cstring>

#include "common/diag.h"
#include "platform/platform.h"
#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("smart_ata_command_interface");

using namespace velm::storage::disk;

int SmartAtaCommandInterface(int fd, int command, unsigned char *data) {
    if (command == SMART_CMD_PROBE) {
        // EINVAL also counts as the interface being present.
        if (velm::platform::device_request(fd, HDIO_DRIVE_CMD, nullptr) == 0 || errno == EINVAL) return 0;
        return VLIBC_FAIL(VELMERR_IO);
    }
    AtaCommand c{};
    if (!ata_command_of(command, c) || !data) return -1;
    if (command == SMART_CMD_IDENTIFY || command == SMART_CMD_IDENTIFY_PACKET) {
        unsigned char identity[512];
        // A packet device (bit 15 of word 0) answers only the other IDENTIFY.
        if (velm::platform::device_request(fd, HDIO_GET_IDENTITY, identity) == 0 && (host_word(identity, 0) & 0x8000))
            c.command = c.command == 0xEC ? 0xA1 : 0xEC;
    }
    // The four register bytes precede the data in one buffer; SMART_CMD_READ_VALUES starts it with
    // B0, 00, D0, 01.
    unsigned char args[4 + 512] = {c.command, c.sector, c.feature, c.count};
    if (velm::platform::device_request(fd, HDIO_DRIVE_CMD, args) != 0) return VLIBC_FAIL(VELMERR_IO);
    if (command == SMART_CMD_CHECK_POWER_MODE)
        data[0] = args[2];  // the sector-count register
    else if (c.reads)
        std::memcpy(data, args + 4, 512);
    return 0;
}
