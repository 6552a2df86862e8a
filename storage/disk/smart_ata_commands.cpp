// The ATA register forms of the SMART_COMMAND numbers.
#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

namespace velm::storage::disk {

// Shared by the ATA, Marvell and SAT interfaces. The values follow the field order of AtaCommand:
// command, feature, sector, count, reads. A count of 1 goes with each command that returns a
// block, and the two have to stay in step. An unknown number leaves out untouched.
bool ata_command_of(int command, AtaCommand &out) {
    switch (command) {
        case SMART_CMD_ENABLE_OPERATIONS: out = {kAtaSmart, 0xD8, 1, 0, false}; return true;
        case SMART_CMD_READ_VALUES: out = {kAtaSmart, 0xD0, 0, 1, true}; return true;
        case SMART_CMD_READ_THRESHOLDS: out = {kAtaSmart, 0xD1, 1, 1, true}; return true;
        // Both log reads use feature 0xD5; the sector field picks the log, 6 here and 0 for the
        // directory.
        case SMART_CMD_READ_SELFTEST_LOG: out = {kAtaSmart, 0xD5, 6, 1, true}; return true;
        case SMART_CMD_READ_LOG_DIRECTORY: out = {kAtaSmart, 0xD5, 0, 1, true}; return true;
        case SMART_CMD_CHECK_POWER_MODE: out = {0xE5, 0, 0, 0, false}; return true;
        case SMART_CMD_STANDBY_IMMEDIATE: out = {0xE0, 0, 0, 0, false}; return true;
        case SMART_CMD_IDENTIFY: out = {0xEC, 0, 0, 1, true}; return true;
        case SMART_CMD_IDENTIFY_PACKET: out = {0xA1, 0, 0, 1, true}; return true;
        default: return false;
    }
}

}  // namespace velm::storage::disk
