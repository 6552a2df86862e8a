/*
 * Reads a disk's firmware revision and serial number. The opened device's command interface
 * decides between the SAS inquiry pages and AtaSmartFirmAndSerialRead, and both fill the same
 * caller buffers. The serial is trimmed only after a successful read.
 */
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("smart_firm_and_serial_read");

namespace {

// The result is never longer than the input, so it fits back into the same buffer. "  AB12 " has
// first 2 and last 5, which keeps four characters; a text of blanks becomes empty.
void trim_in_place(char *text) {
    std::string s = text;
    const auto first = s.find_first_not_of(" \t\r\n");
    const auto last = s.find_last_not_of(" \t\r\n");
    s = first == std::string::npos ? "" : s.substr(first, last - first + 1);
    std::memcpy(text, s.c_str(), s.size() + 1);
}

// Serial from the unit serial number page, firmware from the standard inquiry.
bool sas_identity(int fd, char *firm, int firm_size, char *serial, int serial_size) {
    unsigned char page[512] = {}, inquiry[512] = {};
    if (sas_command_interface(fd, SMART_CMD_SAS_UNIT_SERIAL, page) != 0 ||
        sas_command_interface(fd, SMART_CMD_SAS_INQUIRY, inquiry) != 0) {
        VELM_LOG(LOG_ERR, "sas_command_interface get temp failed.");
        return false;
    }
    // Byte 3 of the page is the serial's length and the text starts at byte 4. The precision is
    // needed because neither field is null-terminated.
    std::snprintf(serial, serial_size, "%.*s", page[3], reinterpret_cast<const char *>(page + 4));
    std::snprintf(firm, firm_size, "%.4s", reinterpret_cast<const char *>(inquiry + 32));
    return true;
}

}  // namespace

int SmartFirmAndSerialRead(const char *szDev, char *szFirm, int cbFirm, char *szSerial, int cbSerial) {
    // The minimums match the ATA field widths, 8 characters of firmware and 20 of serial.
    if (!szDev || !szFirm || !szSerial || cbFirm < 8 || cbSerial < 20) {
        syslog(LOG_ERR, "%s(%d) bad parameter", __func__, __LINE__);
        return -1;
    }
    SMART_COMMAND_INTERFACE iface = nullptr;
    const velm::UniqueFd fd = velm::storage::disk::smart_device_open(szDev, iface, __func__, __LINE__);
    if (!fd) return -1;
    bool ok;
    if (iface == sas_command_interface) {
        ok = sas_identity(fd.get(), szFirm, cbFirm, szSerial, cbSerial);
    } else {
        ok = AtaSmartFirmAndSerialRead(iface, szDev, fd.get(), szFirm, cbFirm, szSerial, cbSerial) == 0;
        if (!ok) syslog(LOG_ERR, "%s(%d) AtaSmartFirmAndSerialRead fail", __func__, __LINE__);
    }
    if (!ok) return -1;
    trim_in_place(szSerial);
    return 0;
}
