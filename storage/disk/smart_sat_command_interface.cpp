#include <scsi/sg.h>

#include <cstring>

#include "common/diag.h"
#include "platform/platform.h"
#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("smart_sat_command_interface");

using namespace velm::storage::disk;

namespace {

constexpr unsigned char kCheckCondition = 0x02;  // SCSI status byte
constexpr unsigned short kDriverSense = 0x08;    // sense data came back
constexpr unsigned char kDescriptorSense = 0x72;
constexpr unsigned char kAtaStatusReturn = 0x09;  // sense descriptor code

// The check condition that CHECK POWER MODE asks for (CK_COND): descriptor
// sense that carries the ATA registers ("ATA pass-through information
// available"). A bridge that refuses the command also ends in a check
// condition, but with other sense data, whose bytes are no register.
bool registers_returned(const sg_io_hdr_t &io, const unsigned char *sense) {
    const unsigned driver = io.driver_status & 0x0F;
    return (io.status == kCheckCondition || io.status == 0) && io.host_status == 0 &&
           (driver == kDriverSense || driver == 0) && io.sb_len_wr > 13 && sense[0] == kDescriptorSense &&
           sense[2] == 0x00 && sense[3] == 0x1D && sense[8] == kAtaStatusReturn;
}

// SG_IO returns 0 once the request was handed over, whatever became of it:
// the command's own outcome is in the SCSI, host and driver status.
bool completed(const sg_io_hdr_t &io) { return io.status == 0 && io.host_status == 0 && io.driver_status == 0; }

}  // namespace

// ATA PASS-THROUGH (16) through SG_IO, for disks behind SCSI-ATA bridges.
int SmartSatCommandInterface(int fd, int command, unsigned char *data) {
    if (command == SMART_CMD_PROBE) return 0;
    AtaCommand c{};
    if (!ata_command_of(command, c) || !data) {
        VELM_LOG(LOG_ERR, "unknown command:%d \n", command);
        return -1;
    }
    const bool check_condition = command == SMART_CMD_CHECK_POWER_MODE;
    unsigned char cdb[16] = {};
    cdb[0] = 0x85;
    cdb[1] = static_cast<unsigned char>((c.reads ? 4 : 3) << 1);
    cdb[2] = static_cast<unsigned char>(0x0C | (c.reads ? 2 : 0) | (check_condition ? 0x20 : 0));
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
    if (check_condition && registers_returned(io, sense)) {
        data[0] = sense[13];  // the sector count: the power mode
        return 0;
    }
    if (!completed(io)) {
        VELM_LOG(LOG_ERR, "sat command 0x%02X failed: status 0x%02X, host 0x%02X, driver 0x%02X", c.command, io.status,
                 io.host_status, io.driver_status);
        return -1;
    }
    // Completed without sense: the registers were not returned.
    return 0;
}
