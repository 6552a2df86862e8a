/*
 * Sends SMART commands through SCSI_IOCTL_SEND_COMMAND. The registers go into a buffer that also
 * receives the reply, so data is written only after the call succeeds.
 */
#include <scsi/scsi_ioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/diag.h"
#include "platform/platform.h"
#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("smart_marvell_command_interface");

using namespace velm::storage::disk;

// A vendor SCSI command of the Marvell SoC SATA driver carries the ATA
// registers; the data comes back from byte 6 of the command area.
int SmartMarvellCommandInterface(int fd, int command, unsigned char *data) {
    if (command == SMART_CMD_PROBE)
        return velm::platform::device_request(fd, SCSI_IOCTL_SEND_COMMAND, nullptr) == 0 || errno == EINVAL ? 0 : -1;
    AtaCommand c{};
    if (command == SMART_CMD_IDLE) {
        if (!data) return -1;
        // Idle has no entry in ata_command_of; the caller passes its timer value in data[0], which
        // goes out as the sector count.
        c = {0xE3, 0, 0, data[0], false};
    } else if (command == SMART_CMD_READ_LOG_DIRECTORY || !ata_command_of(command, c) || !data) {
        return -1;
    }
    constexpr uint32_t kAreaLen = 540;
    unsigned char buf[8 + kAreaLen] = {};
    // The ioctl expects the input and output lengths ahead of the command area; 540 bytes leave
    // room for the 6 + 512 used by a reply.
    std::memcpy(buf, &kAreaLen, 4);
    std::memcpy(buf + 4, &kAreaLen, 4);
    unsigned char *area = buf + 8;
    area[0] = 0x0C;
    area[4] = 6;
    area[6] = c.command;
    area[7] = c.sector;
    area[8] = c.feature;
    area[9] = c.count;
    if (velm::platform::device_request(fd, SCSI_IOCTL_SEND_COMMAND, buf) != 0) {
        VELM_LOG(LOG_ERR, "marvell ioctl SCSI_IOCTL_SEND_COMMAND error \n");
        return -1;
    }
    // The count register comes back in the slot it was sent in.
    if (command == SMART_CMD_CHECK_POWER_MODE)
        data[0] = area[9];
    else if (c.reads)
        std::memcpy(data, area + 6, 512);
    return 0;
}
