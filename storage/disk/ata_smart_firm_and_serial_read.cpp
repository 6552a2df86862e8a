#include <syslog.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

using velm::storage::disk::ata_word;

namespace {

// An ATA string: two characters per word, the first in the high byte;
// blanks around the text removed.
std::string ata_string(const unsigned char *block, int first_word, int words) {
    std::string s;
    for (int w = first_word; w < first_word + words; ++w) {
        const uint16_t word = ata_word(block, w);
        s += static_cast<char>(word >> 8);
        s += static_cast<char>(word & 0xFF);
    }
    s = s.substr(0, s.find('\0'));
    const auto first = s.find_first_not_of(" \t\r\n");
    const auto last = s.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

}  // namespace

int AtaSmartFirmAndSerialRead(SMART_COMMAND_INTERFACE iface, const char *, int fd, char *szFirm, int cbFirm,
                              char *szSerial, int cbSerial) {
    if (!iface || !szFirm || !szSerial || cbFirm <= 0 || cbSerial <= 0) return -1;
    unsigned char block[512] = {};
    if (iface(fd, SMART_CMD_IDENTIFY, block) != 0 && iface(fd, SMART_CMD_IDENTIFY_PACKET, block) != 0) return -1;
    // Word 255: signature 0xA5 in its low byte, the block's checksum in its high byte.
    if ((ata_word(block, 255) & 0xFF) == 0xA5 && VELMSmartChecksum512(block) != 0) {
        syslog(LOG_ERR, "Read identify failed\n");
        return -1;
    }
    std::snprintf(szSerial, cbSerial, "%s", ata_string(block, 10, 10).c_str());
    std::snprintf(szFirm, cbFirm, "%s", ata_string(block, 23, 4).c_str());
    return 0;
}
