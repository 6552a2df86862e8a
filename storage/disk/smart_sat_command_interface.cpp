#include <scsi/sg.h>

#include <cstring>

#include "common/diag.h"
#include "platform/platform.h"
#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("smart_sat_command_interface");

using namespace velm::storage::disk;

// ATA PASS-THROUGH (16) through SG_IO, for disks behind SCSI-ATA bridges.
int SmartSatCommandInterface(int fd, int command, unsigned char *data) {
    if (command == SMART_CMD_PROBE) return 0;
    AtaCommand c{};
    if (!ata_command_of(command, c) || !data) {
        VELM_LOG(LOG_ERR, "unknown command:%d \n", command);
        return -1;
    }
    const bool checkCondition = command == SMART_CMD_CHECK_POWER_MODE;
    unsigned char cdb[16] = {};
    cdb[0] = 0x85;
    cdb[1] = static_cast<unsigned char>((c.reads ? 4 : 3) << 1);
    cdb[2] = static_cast<unsigned char>(0x0C | (c.reads ? 2 : 0) | (checkCondition ? 0x20 : 0));
    cdb[4] = c.feature;
    cdb[6] = c.count;
    cdb[8] = c.sector;
    if (c.command == kAtaSmart) {
        cdb[10] = 0x4F;
        cdb[12] = 0xC2;
    }
    cdb[14] = c.command;

    unsigned char sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = sizeof cdb;
    io.cmdp = cdb;
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = 20000;
    if (c.reads) {
        std::memset(data, 0, 512);
        io.dxfer_direction = SG_DXFER_FROM_DEV;
        io.dxfer_len = 512;
        io.dxferp = data;
    } else {
        io.dxfer_direction = SG_DXFER_NONE;
    }
    if (velm::platform::device_request(fd, SG_IO, &io) != 0) {
        VELM_LOG(LOG_ERR, "sat ioctl HDIO_DRIVE_CMD error \n");
        return -1;
    }
    if (checkCondition && io.sb_len_wr > 13) data[0] = sense[13];
    return 0;
}
